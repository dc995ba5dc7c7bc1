// Symbols, exchange names, the settings and the module's tables.
#include "common/errors.hpp"
#include "common/text/py_strip.hpp"
#include "common/setting.hpp"
#include "common/text/text.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/hallix/state.hpp"

namespace hallix {

namespace {

common::TextSetting& search_base_setting() {
  static common::TextSetting s{std::string(DEFAULT_SEARCH_BASE)};
  return s;
}

common::TextSetting& logo_host_setting() {
  static common::TextSetting s{std::string(DEFAULT_LOGO_HOST)};
  return s;
}

bool symbol_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '^' || c == '.' || c == '-' || c == '=' || c == '&';
}

// The size test must come first: the subtraction is unsigned, so a text shorter than the tail
// would wrap to a huge start and make substr throw.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

namespace detail {

State& state() {
  static State s;
  return s;
}

std::counting_semaphore<4>& logo_slots() {
  static std::counting_semaphore<4> slots(4);
  return slots;
}

// The search cache takes its own lock while the state lock is held, so code that needs both must
// take them in this order. The two settings keep their values.
void clear_state() {
  State& s = state();
  std::lock_guard guard(s.lock);
  s.grid.clear();
  s.search.clear();
  s.logo_sources.clear();
  s.logo_missing.clear();
}

}  // namespace detail

void set_search_base(std::string base) { search_base_setting().set(std::move(base)); }

std::string search_base() { return search_base_setting().get(); }

std::string SEARCH_URL() { return search_base() + "/v1/finance/search"; }

void set_logo_host(std::string host) { logo_host_setting().set(common::ascii_lower(host)); }

std::string logo_host() { return logo_host_setting().get(); }

bool matches_symbol(std::string_view text) {
  if (text.empty() || text.size() > 24) return false;
  for (char c : text) {
    if (!symbol_char(c)) return false;
  }
  return true;
}

// Strips and upper-cases before the check, so padding does not count toward the 24-byte limit and
// the error quotes the cleaned text, or "?" when nothing is left.
std::string symbol_of(const Json& body) {
  const Json& v = common::get(body, "symbol");
  const std::string raw = common::is_empty(v) ? std::string() : common::py_str(v);
  const std::string symbol = common::ascii_upper(common::py_strip(raw));
  if (!matches_symbol(symbol)) {
    throw common::ValueError("'" + (symbol.empty() ? std::string("?") : symbol) +
                             "' does not look like a stock symbol (e.g. AAPL, RELIANCE.NS, ^NSEI).");
  }
  return symbol;
}

// The table wins over the display name, and the upper-cased code is the last resort: "nms" finds
// NASDAQ through "NMS", while "VIE" with "Vienna" gives VIENNA.
std::string exchange_name(const Json& code, const Json& display) {
  const std::string key = common::is_empty(code) ? "" : common::ascii_upper(common::py_str(code));
  if (const std::string_view* name = yarvell::lookup(EXCHANGES, key)) return std::string(*name);
  if (!common::is_empty(display)) return common::ascii_upper(common::py_str(display));
  return key;
}

// The match is case-sensitive, so it relies on symbol_of having upper-cased the symbol. Both
// suffixes are three bytes long and one is cut: "X.NS.BO" leaves "X.NS".
std::string label_of(const std::string& symbol) {
  if (ends_with(symbol, ".NS") || ends_with(symbol, ".BO")) {
    return symbol.substr(0, symbol.size() - 3);
  }
  return symbol;
}

}  // namespace hallix
