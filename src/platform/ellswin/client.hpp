// Inside the exchange data module: the plain GET its readers share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/net/http.hpp"

namespace ellswin::detail {

// A GET with the site's headers; NseError when no answer came.
common::http::Response get(const std::string& url);

// Raises the NseError of an error status.
[[noreturn]] void refused(long status);

void clear_bhav_cache();
void clear_equity_cache();

// The first entry of a ZIP archive held in memory; NseError `damaged` when it cannot be read.
std::string first_entry(const std::string& blob, const std::string& damaged);

// The cells of one CSV line, each stripped of blanks.
std::vector<std::string_view> cells_of(std::string_view line);

}  // namespace ellswin::detail
