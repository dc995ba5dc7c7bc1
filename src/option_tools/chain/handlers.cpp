// The chain tools' entries in the dispatch table.
#include "option_tools/chain/chain_tools.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex {

std::vector<HandlerEntry> chain_handlers() {
  return {
      {"chain", tool_chain},
      {"score", tool_score},
      {"best", tool_best},
      {"oi", tool_oi},
      {"multioi", tool_multioi},
      {"pcr", tool_pcr},
      {"maxpain", tool_maxpain},
      {"smartoi", tool_smartoi},
  };
}

}  // namespace tolvex
