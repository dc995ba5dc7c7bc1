// The vega, GEX, IV, skew and gamma-prime tools' entries in the dispatch table.
#include "option_tools/greeks/greek_tools.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex {

std::vector<HandlerEntry> greek_handlers() {
  return {
      {"vega", tool_vega}, {"gex", tool_gex}, {"iv", tool_iv}, {"skew", tool_skew}, {"corvane", tool_corvane},
  };
}

}  // namespace tolvex
