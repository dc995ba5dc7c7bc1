// The strategy tools' entries in the dispatch table.
#include "option_tools/strategy/strategy_tools.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex {

std::vector<HandlerEntry> strategy_handlers() {
  return {{"strategy", tool_strategy}, {"simulator", tool_simulator}, {"payoff3d", tool_payoff3d}};
}

}  // namespace tolvex
