// Turning an outside source's failure into the data layer's error.
#pragma once

#include <exception>

#include "common/errors.hpp"

namespace quendal::detail {

// Inside a catch: raises DataError with the caught error's very text, the caught error
// kept as its cause (std::nested_exception).
[[noreturn]] inline void rethrow_as_data_error(const std::exception& caught) {
  std::throw_with_nested(common::DataError(caught.what()));
}

}  // namespace quendal::detail
