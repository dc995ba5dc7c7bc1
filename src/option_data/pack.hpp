// The stored body of one minute: compact ASCII JSON of the stored keys, columns cut to a
// few places, in a zlib stream at level 6.
#pragma once

#include <string>
#include <string_view>

#include "option_data/snapshot.hpp"

namespace quendal {

// The body of `snap` as bytes. A snapshot without both sides, or a count column holding
// an infinity, raises ValueError and nothing is stored.
std::string _pack(const ChainSnapshot& snap);

// A new snapshot from a body, with `ivSolved` true and `mock` false. Bytes that are no
// zlib stream, no UTF-8 or no JSON raise ValueError.
ChainSnapshot _unpack(std::string_view blob);

}  // namespace quendal
