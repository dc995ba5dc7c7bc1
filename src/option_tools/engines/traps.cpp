// The "traps" tool: the option writer trap map of the day up to the chosen minute.
#include <string_view>
#include <utility>

#include "option_engines/gorvast/gorvast.hpp"
#include "option_tools/engines/engine_tools.hpp"

namespace tolvex {

namespace {

constexpr std::string_view kEstimate =
    "Estimated from OI and premium: fresh OI is taken as written; OI does not say who opened a position.";

}  // namespace

ToolReply tool_traps(ToolContext& ctx, const Json& params) {
  const EngineDay day = load_engine_day(ctx);
  Json record = gorvast::analyze(day.minutes, quendal::rate(), whole_knob(params, "interval", 5, 1, 30),
                                 whole_knob(params, "strikes", 10, 4, 25));
  record["estimate"] = kEstimate;
  return engine_reply(std::move(record), day);
}

}  // namespace tolvex
