// The IV grid: out-of-the-money IVs by strike for the shown expiry and the next ones.
#include "option_tools/views/view_tools.hpp"

namespace tolvex {

namespace {

using namespace views_detail;

// Looks each axis price up in this chain, so a strike the expiry does not list gives null and the
// row stays aligned with the strikes in the reply.
Json grid_row(const ChainSnapshot& c, const std::vector<double>& axis) {
  const double F = forward(c);
  const StrikeIndex index(c.strikes);
  Json iv = Json::array();
  for (double k : axis) {
    const std::optional<std::size_t> i = index.find(k);
    if (!i) {
      iv.push_back(nullptr);
      continue;
    }
    // Puts below the forward, calls from it upward: at F = 24020, 24000 reads the put and 24050
    // the call. An IV column that ends before this strike gives null.
    const quendal::Column& col = k < F ? c.pe.iv : c.ce.iv;
    iv.push_back(iv_percent(*i < col.size() ? std::optional<double>(col[*i]) : std::nullopt));
  }
  Json row = Json::object();
  row["expiry"] = c.expiry;
  row["dte"] = dte_of(c);
  row["atmIv"] = atm_iv_percent(c);
  row["iv"] = std::move(iv);
  return row;
}

}  // namespace

ToolReply tool_ivgrid(ToolContext& ctx, const Json& params) {
  const ExpiryBand b = _expiry_band(ctx, params, {4, 2, 6}, {8, 3, 20});
  Json grid = Json::array();
  for (const SnapshotPtr& c : b.chains) grid.push_back(grid_row(*c, b.axis));
  Json reply = Json::object();
  reply["strikes"] = strikes_at(*b.shown, b.positions);
  reply["grid"] = std::move(grid);
  return ToolReply{std::move(reply), b.shown, std::nullopt};
}

}  // namespace tolvex
