// The dispatch table and the table lookups.
#include "option_tools/tolvex.hpp"
#include "platform/halvec/halvec.hpp"

namespace tolvex {

double vimmer_block(std::string_view symbol) {
  for (const auto& [name, block] : VIMMER_BLOCK) {
    if (name == symbol) return block;
  }
  return VIMMER_BLOCK_OTHER;
}

// The tool handlers join this table as they are built; a tool not in it is refused.
std::span<const HandlerEntry> HANDLERS() {
  static const std::vector<HandlerEntry> table;
  return table;
}

Routes default_routes() {
  return Routes{HANDLERS(), [](std::string_view tool) { return halvec::has_tool(tool); },
                [](const Json& body) { return halvec::run(body); }};
}

}  // namespace tolvex
