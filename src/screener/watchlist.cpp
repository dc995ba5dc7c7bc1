/*
 * Parses the user's watchlist text into symbol records. Pieces are stripped, upper-cased and given
 * a provider by their prefix or ending; blank and repeated ones are dropped.
 */
#include <string>
#include <unordered_set>

#include "common/text/py_strip.hpp"
#include "common/text/text.hpp"
#include "common/text/unicode.hpp"
#include "screener/screener.hpp"

namespace screener {

namespace {

constexpr std::size_t MAX_WATCHLIST = 80;
constexpr std::size_t MAX_NAME = 24;

// The symbol record of one upper-cased item, or nullopt when its name cleans to nothing.
std::optional<SymbolSpec> item_spec(std::string_view item) {
  // Splits at the last colon, so A:B:C has the prefix A:B and the name C.
  const auto colon = item.rfind(':');
  const std::string_view prefix = colon == std::string::npos ? "" : item.substr(0, colon);
  const std::string_view raw = colon == std::string::npos ? item : item.substr(colon + 1);
  // Cleaning comes before the cut, so dropped characters do not use up the length.
  const std::string name = common::utf8_prefix(common::keep_alnum_or(raw, "&-._"), MAX_NAME);
  if (name.empty()) return std::nullopt;
  if (prefix == "NSE" || prefix == "BSE") return detail::_spec("indian", name, "WATCH", std::string(prefix));
  if (prefix == "BINANCE" || prefix == "CRYPTO") return detail::_spec("binance", name, "WATCH");
  // Any other prefix means mt5 and is itself discarded, while an empty one, as in :TCS, counts as
  // none.
  if (!prefix.empty()) return detail::_spec("mt5", name, "WATCH");
  if (name.ends_with("USDT")) return detail::_spec("binance", name, "WATCH");
  return detail::_spec("indian", name, "WATCH", "NSE");
}

}  // namespace

std::vector<SymbolSpec> parse_watchlist(std::string_view text) {
  std::vector<SymbolSpec> out;
  std::unordered_set<std::string> seen;
  out.reserve(MAX_WATCHLIST);
  std::size_t start = 0;
  while (start <= text.size()) {
    // Commas and line feeds separate items; nothing else does.
    std::size_t end = start;
    while (end < text.size() && text[end] != ',' && text[end] != '\n') ++end;
    const std::string_view piece = common::py_strip(text.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    auto spec = item_spec(common::unicode_upper(piece));
    // Repeats are found by key, so TCS after NSE:TCS is dropped, but BSE:TCS stays.
    if (!spec || !seen.insert(spec->key).second) continue;
    out.push_back(std::move(*spec));
  }
  // Cutting last means that blanks and repeats do not count towards the limit.
  if (out.size() > MAX_WATCHLIST) out.resize(MAX_WATCHLIST);
  return out;
}

std::string watchlist_text(const Json& v) {
  if (common::is_empty(v)) return "";
  if (v.is_string()) return v.get<std::string>();
  return common::py_str(v);
}

}  // namespace screener
