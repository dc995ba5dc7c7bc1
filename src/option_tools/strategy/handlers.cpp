// The strategy tools' entries in the dispatch table.
#include "option_tools/tolvex.hpp"

namespace tolvex {

std::vector<HandlerEntry> strategy_handlers() { return {}; }

}  // namespace tolvex
