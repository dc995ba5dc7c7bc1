// One outside request whose failure to reach the service reads, to the user, as the
// caller's own sentence of the caller's own error type.
#pragma once

#include <string>

#include "common/net/http.hpp"

namespace common {

// The reply of `request`; http::NetworkError becomes Error(unreachable). HTTP statuses
// are left to the caller.
template <class Error>
http::Response fetch_or_refuse(const http::Request& request, const std::string& unreachable) {
  try {
    return http::fetch(request);
  } catch (const http::NetworkError&) {
    throw Error(unreachable);
  }
}

}  // namespace common
