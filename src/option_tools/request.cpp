/*
 * Reads the request's fields, putting a default in place of blank values so that callers need no
 * checks of their own.
 */
#include "option_tools/request.hpp"

#include "common/text/text.hpp"
#include "platform/brokers/brokers.hpp"

namespace tolvex::detail {

namespace {
constexpr std::string_view kDefaultSymbol = "NIFTY";
}  // namespace

std::string text_or(const common::Json& body, std::string_view key, std::string_view fallback) {
  return common::text_or(common::get(body, key), fallback);
}

common::Json params_of(const common::Json& body) {
  const common::Json& p = common::get(body, "params");
  return common::is_empty(p) ? common::Json::object() : p;
}

// The default applies twice: before cleaning for a blank symbol, and after it for text of which
// nothing is left.
std::string clean_symbol(const common::Json& body) {
  const common::Json& v = common::get(body, "symbol");
  std::string s = brokers::_clean_symbol(common::is_empty(v) ? common::Json(kDefaultSymbol) : v);
  return s.empty() ? std::string(kDefaultSymbol) : s;
}

}  // namespace tolvex::detail
