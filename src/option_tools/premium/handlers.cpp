// The premium tools' entries in the dispatch table.
#include "option_tools/premium/premium_tools.hpp"

namespace tolvex {

std::vector<HandlerEntry> premium_handlers() {
  return {{"straddle", tool_straddle}, {"multistraddle", tool_multistraddle}, {"multichart", tool_multichart},
          {"decay", tool_decay},       {"pecediff", tool_pecediff},           {"histchart", tool_histchart}};
}

}  // namespace tolvex
