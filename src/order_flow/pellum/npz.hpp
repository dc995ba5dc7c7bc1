// The NPZ array archive of a store: a ZIP of stored NPY members "a", "t", "p", "q", "s".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "order_flow/pellum/trade_arrays.hpp"

namespace pellum::detail {

// Writes rows [from, n) of `trades` to `path` as "a.npy", "t.npy", "p.npy", "q.npy" and
// "s.npy" (NPY 1.0, little-endian, stored), replacing any file there. std::runtime_error
// when the file cannot be written.
void write_npz(const std::filesystem::path& path, const TradeArrays& trades, std::size_t from);

// The five members of any valid NPZ archive that holds them (any member order, extra
// members, compressed or stored, ZIP64, any byte order, integer, float or boolean elements
// of any width), converted to the TradeArrays element types. nullopt for anything else:
// an unreadable, truncated or lying file, a missing key, an object or non-1-D array, or a
// value that does not fit its type. The lengths are not compared here.
std::optional<TradeArrays> read_npz(const std::filesystem::path& path);

}  // namespace pellum::detail
