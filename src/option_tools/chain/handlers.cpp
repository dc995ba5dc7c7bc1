// The chain tools' entries in the dispatch table.
#include "option_tools/tolvex.hpp"

namespace tolvex {

std::vector<HandlerEntry> chain_handlers() { return {}; }

}  // namespace tolvex
