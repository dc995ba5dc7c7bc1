// The engine tools' entries in the dispatch table.
#include "option_tools/engines/engine_tools.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex {

std::vector<HandlerEntry> engine_handlers() {
  return {
      {"traps", tool_traps},
      {"expiry", tool_expiry},
      {"vimmer", tool_vimmer},
  };
}

}  // namespace tolvex
