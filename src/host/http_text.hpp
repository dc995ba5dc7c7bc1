// Small readings of HTTP field text, shared by the request reader and the host's checks.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/text.hpp"

namespace host {

inline bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

inline bool equals_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_nocase(a, b);
}

// The value of a hex digit, or -1.
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field value without the spaces and tabs around it.
inline std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The comma-separated elements of every value of a field, in order, empty ones left out.
inline std::vector<std::string_view> list_elements(const std::vector<std::string>& values) {
  std::vector<std::string_view> out;
  for (const std::string& value : values) {
    for (const std::string_view piece : common::split(value, ',')) {
      if (const std::string_view element = trim_spaces(piece); !element.empty()) out.push_back(element);
    }
  }
  return out;
}

}  // namespace host
