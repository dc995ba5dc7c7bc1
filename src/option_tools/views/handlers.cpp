// The 3D pages' entries in the dispatch table.
#include "option_tools/tolvex.hpp"
#include "option_tools/views/view_tools.hpp"

namespace tolvex {

std::vector<HandlerEntry> view_handlers() {
  return {
      {"ivgrid", tool_ivgrid},         {"ivsurface", tool_ivsurface},   {"oicity", tool_oicity},
      {"oitimeline", tool_oitimeline}, {"gexterrain", tool_gexterrain}, {"smileday", tool_smileday},
  };
}

}  // namespace tolvex
