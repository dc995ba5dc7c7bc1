// Inside the exchange data module: the plain GET its readers share.
#pragma once

#include <string>

#include "common/http.hpp"

namespace ellswin::detail {

// A GET with the site's headers; NseError when no answer came.
common::http::Response get(const std::string& url);

// Raises the NseError of an error status.
[[noreturn]] void refused(long status);

void clear_bhav_cache();

}  // namespace ellswin::detail
