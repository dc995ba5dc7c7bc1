/*
 * Reduces a JSON value to an upper-case symbol, or to an empty string as soon as one character
 * does not fit.
 */
#include "platform/brokers/brokers.hpp"

#include "common/text/text.hpp"

namespace brokers {

namespace {

bool symbol_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '&' || c == '-' || c == '_';
}

}  // namespace

std::string _clean_symbol(const common::Json& value) {
  if (!value.is_string()) return "";
  // Upper-casing must precede the check, which accepts capitals only.
  std::string s = common::ascii_upper(common::strip(value.get_ref<const std::string&>()));
  for (char c : s) {
    if (!symbol_char(c)) return "";
  }
  return s;
}

}  // namespace brokers
