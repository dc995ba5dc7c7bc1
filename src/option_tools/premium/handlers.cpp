// The premium tools' entries in the dispatch table.
#include "option_tools/tolvex.hpp"

namespace tolvex {

std::vector<HandlerEntry> premium_handlers() { return {}; }

}  // namespace tolvex
