// The "vimmer" tool: the unusual option minutes of the day up to the chosen minute.
#include <utility>

#include "common/numbers/numbers.hpp"
#include "option_engines/vimmer/vimmer.hpp"
#include "option_tools/engines/engine_tools.hpp"

namespace tolvex {

namespace {

constexpr double kLakh = 100000.0;

}  // namespace

ToolReply tool_vimmer(ToolContext& ctx, const Json& params) {
  const EngineDay day = load_engine_day(ctx);
  const double def = vimmer_block(ctx.symbol) / kLakh;
  const double block = common::number_of(_param(params, "block", def, 1, 500)).value_or(def) * kLakh;
  return engine_reply(vimmer::analyze(day.minutes, block), day);
}

}  // namespace tolvex
