// The loading and reply steps the engine tools share.
#include "option_tools/engines/engine_tools.hpp"

#include <utility>

#include "common/numbers/numbers.hpp"

namespace tolvex {

EngineDay load_engine_day(ToolContext& ctx) {
  auto [snap, series] = load(ctx, true);
  EngineDay day{std::move(snap), std::move(series), {}};
  day.minutes = per_minute(day.series);
  if (day.minutes.empty()) day.minutes.push_back(day.snap);
  return day;
}

std::int64_t whole_knob(const Json& params, std::string_view key, std::int64_t def, std::int64_t low,
                        std::int64_t high) {
  const Json v = _param(params, key, def, low, high);
  // _param keeps the value within [low, high], so the truncation always fits.
  return common::to_int64(common::number_of(v).value_or(static_cast<double>(def))).value_or(def);
}

ToolReply engine_reply(Json record, const EngineDay& day) {
  ToolReply out;
  out.reply = std::move(record);
  out.snap = day.snap;
  out.series = day.series;
  return out;
}

}  // namespace tolvex
