// The stored body of one minute: compact ASCII JSON of the stored keys, columns cut to a
// few places, in a zlib stream at level 6.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

// The body of `snap` as bytes. A snapshot without both sides, or a count column holding
// an infinity, raises ValueError and nothing is stored.
std::string _pack(const ChainSnapshot& snap);

// A new snapshot from a body, with `ivSolved` true and `mock` false. Bytes that are no
// zlib stream, no UTF-8 or no JSON raise ValueError.
ChainSnapshot _unpack(std::string_view blob);

namespace detail {

// The body's JSON text before compression, written straight from the typed snapshot:
// the same bytes as the compact dump of the stored record.
std::string body_text(const ChainSnapshot& snap);

// The snapshot of a body's text when it has the shape body_text writes (the stored keys
// once each, columns of numbers and nulls); nullopt for any other text, which the
// general JSON reader then takes, so odd texts read and fail exactly as before.
std::optional<ChainSnapshot> read_body_text(std::string_view text);

}  // namespace detail

}  // namespace quendal
