// The IV surface: per expiry the OTM, call and put IVs at one strike list, stale prints
// read from the bid / ask middle, with the term structure and the 25-delta skew.
#include "option_data/quendal.hpp"
#include "option_tools/views/view_tools.hpp"

namespace tolvex {

namespace {

using namespace views_detail;

Json surface_row(const ChainSnapshot& c, const std::vector<double>& axis, double rate) {
  const double F = forward(c);
  const StrikeIndex index(c.strikes);
  Json iv = Json::array(), ce = Json::array(), pe = Json::array(), mid = Json::array();
  for (std::size_t j = 0; j < axis.size(); ++j) {
    const double k = axis[j];
    // For a strike not listed here, p is empty and _fair_iv returns no IV with the flag false, so
    // all three lists get null and stay aligned with the axis.
    const std::optional<std::size_t> p = index.find(k);
    const FairIv call = _fair_iv(c, dunmere::OptionType::kCall, p, rate);
    const FairIv put = _fair_iv(c, dunmere::OptionType::kPut, p, rate);
    // A strike exactly at the forward counts as a call, as in the IV grid.
    const FairIv& otm = k < F ? put : call;
    iv.push_back(iv_percent(otm.iv));
    ce.push_back(iv_percent(call.iv));
    pe.push_back(iv_percent(put.iv));
    // Stores the index on the axis, not the position in this chain. Only the out-of-the-money side
    // is listed, so a call read from the middle below the forward leaves no mark.
    if (otm.from_middle) mid.push_back(static_cast<std::int64_t>(j));
  }
  Json row = Json::object();
  row["expiry"] = c.expiry;
  row["dte"] = dte_of(c);
  row["fwd"] = _r(forward_json(c), 2);
  row["atm"] = atm_strike(c);
  row["atmIv"] = atm_iv_percent(c);
  row["skew"] = _r(skew_of(c), 2);
  row["iv"] = std::move(iv);
  row["ce"] = std::move(ce);
  row["pe"] = std::move(pe);
  row["mid"] = std::move(mid);
  return row;
}

}  // namespace

ToolReply tool_ivsurface(ToolContext& ctx, const Json& params) {
  const ExpiryBand b = _expiry_band(ctx, params, {5, 2, 8}, {12, 5, 30});
  // Read once before the loop, so the rows of one reply are solved with the same rate.
  const double rate = quendal::rate();
  Json rows = Json::array();
  for (const SnapshotPtr& c : b.chains) rows.push_back(surface_row(*c, b.axis, rate));
  Json reply = Json::object();
  reply["strikes"] = strikes_at(*b.shown, b.positions);
  reply["rows"] = std::move(rows);
  return ToolReply{std::move(reply), b.shown, std::nullopt};
}

}  // namespace tolvex
