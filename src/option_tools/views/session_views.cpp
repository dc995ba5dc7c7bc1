// The three session pages on the clock marks: OI timeline, GEX terrain and the smile
// through the day.
#include "option_data/quendal.hpp"
#include "option_tools/views/view_tools.hpp"

namespace tolvex {

namespace {

using namespace views_detail;
using quendal::Key;

// Hands the marks on as the reply's series along with the shown snapshot, where the pages by
// expiry pass no series. The rows must already be built, since this only moves the finished reply.
ToolReply session_reply(Json reply, const DayRows& d) {
  return ToolReply{std::move(reply), d.shown, d.rows};
}

// The index is built per row because the strikes listed can change during the day. A strike
// missing at this minute gives null, while a listed strike beyond the end of the OI column makes
// stored_entry throw and ends the whole reply.
Json oi_row(const ChainSnapshot& row, const std::vector<double>& strikes) {
  const StrikeIndex index(row.strikes);
  Json ce = Json::array(), pe = Json::array();
  ce.get_ref<Json::array_t&>().reserve(strikes.size());
  pe.get_ref<Json::array_t&>().reserve(strikes.size());
  for (double k : strikes) {
    const std::optional<std::size_t> i = index.find(k);
    ce.push_back(i ? stored_entry(row, dunmere::OptionType::kCall, Field::oi, *i) : Json(nullptr));
    pe.push_back(i ? stored_entry(row, dunmere::OptionType::kPut, Field::oi, *i) : Json(nullptr));
  }
  Json out = Json::object();
  out["ts"] = quendal::value_json(row, Key::ts);
  out["spot"] = quendal::value_json(row, Key::spot);
  out["ce"] = std::move(ce);
  out["pe"] = std::move(pe);
  return out;
}

Json gex_row(const ChainSnapshot& row, const std::vector<double>& strikes) {
  // Computed over the whole chain before the band is cut, so flip, total and walls do not change
  // with the number of strikes shown.
  const dunmere::GexResult g = _gex_of(row);
  const StrikeIndex index(row.strikes);
  Json net = Json::array();
  net.get_ref<Json::array_t&>().reserve(strikes.size());
  for (double k : strikes) {
    const std::optional<std::size_t> i = index.find(k);
    // Positions in g.net follow the row's own strikes, hence the lookup by price first. A position
    // past its end gives null.
    net.push_back(i && *i < g.net.size() ? _r(g.net[*i], 3) : Json(nullptr));
  }
  Json out = Json::object();
  out["ts"] = quendal::value_json(row, Key::ts);
  out["spot"] = quendal::value_json(row, Key::spot);
  out["net"] = std::move(net);
  out["flip"] = _r(g.flip, 1);
  out["total"] = _r(g.net_total, 2);
  out["callWall"] = common::or_null(g.call_wall);
  out["putWall"] = common::or_null(g.put_wall);
  return out;
}

Json smile_row(const ChainSnapshot& row, const std::vector<double>& strikes, double rate) {
  // Each minute has its own forward, so a strike can switch between put and call during the day:
  // 24000 is a put at a forward of 24010 and a call at 23990.
  const double F = forward(row);
  const StrikeIndex index(row.strikes);
  Json iv = Json::array();
  // A count of strikes read from the middle, where the IV surface lists their indices.
  std::int64_t mid = 0;
  for (double k : strikes) {
    const dunmere::OptionType side = k < F ? dunmere::OptionType::kPut : dunmere::OptionType::kCall;
    const FairIv fair = _fair_iv(row, side, index.find(k), rate);
    iv.push_back(iv_percent(fair.iv));
    if (fair.from_middle) ++mid;
  }
  Json out = Json::object();
  out["ts"] = quendal::value_json(row, Key::ts);
  out["spot"] = quendal::value_json(row, Key::spot);
  out["fwd"] = _r(forward_json(row), 2);
  out["atm"] = atm_strike(row);
  // The ATM IV is not asked for when the chain has no strikes; atm_strike makes the same test
  // itself.
  out["atmIv"] = row.strikes.empty() ? Json(nullptr) : atm_iv_percent(row);
  out["iv"] = std::move(iv);
  out["mid"] = mid;
  return out;
}

}  // namespace

ToolReply tool_oitimeline(ToolContext& ctx, const Json& params) {
  const DayRows d = _day_rows(ctx, params, 10);
  Json rows = Json::array();
  for (const SnapshotPtr& row : d.rows) rows.push_back(oi_row(*row, d.strikes));
  // Previous OI comes from the shown chain alone, one value per strike and side, not one per mark.
  const StrikeIndex shown(d.shown->strikes);
  Json prev = Json::object();
  for (auto [side, name] : {std::pair{dunmere::OptionType::kCall, "ce"}, std::pair{dunmere::OptionType::kPut, "pe"}}) {
    Json list = Json::array();
    for (double k : d.strikes) {
      const std::optional<std::size_t> i = shown.find(k);
      list.push_back(i ? stored_entry(*d.shown, side, Field::prevOi, *i) : Json(nullptr));
    }
    prev[name] = std::move(list);
  }
  Json reply = Json::object();
  reply["strikes"] = strikes_json(*d.shown, d.strikes);
  reply["rows"] = std::move(rows);
  reply["prev"] = std::move(prev);
  return session_reply(std::move(reply), d);
}

ToolReply tool_gexterrain(ToolContext& ctx, const Json& params) {
  const DayRows d = _day_rows(ctx, params, 12);
  Json rows = Json::array();
  for (const SnapshotPtr& row : d.rows) rows.push_back(gex_row(*row, d.strikes));
  Json reply = Json::object();
  reply["strikes"] = strikes_json(*d.shown, d.strikes);
  reply["rows"] = std::move(rows);
  reply["unit"] = dunmere::GEX_UNIT;
  return session_reply(std::move(reply), d);
}

ToolReply tool_smileday(ToolContext& ctx, const Json& params) {
  const DayRows d = _day_rows(ctx, params, 12);
  // One rate for the whole day, so differences between the rows do not come from a changed rate.
  const double rate = quendal::rate();
  Json rows = Json::array();
  for (const SnapshotPtr& row : d.rows) rows.push_back(smile_row(*row, d.strikes, rate));
  Json reply = Json::object();
  reply["strikes"] = strikes_json(*d.shown, d.strikes);
  reply["rows"] = std::move(rows);
  return session_reply(std::move(reply), d);
}

}  // namespace tolvex
