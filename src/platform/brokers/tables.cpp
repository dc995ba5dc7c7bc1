/*
 * Looks symbols up in the fixed tables by linear scan with exact, case-sensitive matching; a
 * returned row points into static storage.
 */
#include "platform/brokers/tables.hpp"

#include <algorithm>

namespace brokers {

const OptionIndex* option_index(std::string_view symbol) {
  for (const auto& [name, row] : DHAN_OPTION_INDEX) {
    if (name == symbol) return &row;
  }
  return nullptr;
}

bool is_mcx_option_underlying(std::string_view symbol) {
  return std::find(MCX_OPTION_UNDERLYING.begin(), MCX_OPTION_UNDERLYING.end(), symbol) !=
         MCX_OPTION_UNDERLYING.end();
}

}  // namespace brokers
