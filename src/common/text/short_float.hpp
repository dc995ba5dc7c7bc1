// A quick writer for the floats replies carry most: prices and volumes of a few decimals.
#pragma once

namespace common {

// Writes x at `out` (room for FLOAT_REPR_MAX characters) as write_float_repr does, when x
// is the double of a decimal of at most SHORT_FLOAT_PLACES places in 1e-4 <= |x| < 2^50
// that fits in fewer than 2^50 units of its last place; returns the end of the text, or
// nullptr, writing nothing, for every other x (nan, infinities and zeros among them).
inline constexpr int SHORT_FLOAT_PLACES = 10;
char* write_short_float(char* out, double x);

}  // namespace common
