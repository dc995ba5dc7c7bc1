// The greek tools' entries in the dispatch table.
#include "option_tools/tolvex.hpp"

namespace tolvex {

std::vector<HandlerEntry> greek_handlers() { return {}; }

}  // namespace tolvex
