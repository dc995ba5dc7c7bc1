// Symbols as the bridge files carry them, and the other checks of what a call sends.
#include <algorithm>
#include <cmath>

#include "common/text/text.hpp"
#include "common/text/unicode.hpp"
#include "mt5_bridge/bridge.hpp"

namespace trevane {

namespace {

constexpr std::size_t kSymbolChars = 32;

bool ascii_only(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string clean_symbol(std::string_view symbol) {
  return common::utf8_prefix(common::keep_alnum_or(common::unicode_upper(symbol), "._#-"), kSymbolChars);
}

std::string sendable_symbol(std::string_view symbol) {
  std::string cleaned = clean_symbol(symbol);
  if (cleaned.empty()) throw BridgeError("Enter a symbol.", "BRIDGE");
  // The bridge files are ASCII: a symbol that cannot be written there is refused before
  // anything is written.
  if (!ascii_only(cleaned)) {
    throw BridgeError("The symbol " + cleaned + " has letters outside A to Z, which the MT5 Bridge cannot send.",
                      "BRIDGE");
  }
  return cleaned;
}

void check_seconds(double seconds, std::string_view what) {
  if (!std::isfinite(seconds)) throw BridgeError("The " + std::string(what) + " must be a number of seconds.", "BRIDGE");
}

double capped_seconds(double seconds, std::string_view what) {
  check_seconds(seconds, what);
  return std::min(seconds, CALL_SECONDS);
}

}  // namespace trevane
