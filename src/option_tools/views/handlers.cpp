// The view tools' entries in the dispatch table.
#include "option_tools/tolvex.hpp"

namespace tolvex {

std::vector<HandlerEntry> view_handlers() { return {}; }

}  // namespace tolvex
