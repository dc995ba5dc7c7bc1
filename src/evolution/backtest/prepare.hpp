// An evolution or back-test request made ready: its candle data set and the 13 run
// settings, every omitted setting at its default; and the learn / check / unseen split.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/value/json.hpp"
#include "evolution/data/data.hpp"

namespace marnix {

// The request's `key` as a whole number: a real cut toward zero, true as 1, text spelling a
// whole number; missing, null, false, 0 or "" give `def`. ValueError naming the key otherwise.
std::int64_t whole_or(const common::Json& body, std::string_view key, std::int64_t def);

struct Prepared {
  Data data;
  // {"segment", "tf", "cost", "rules", "side", "blocks", "maxRules", "seed", "lot", "market",
  // "marketName", "pointValue", "tries"}, in that order.
  common::Json cfg;
};

// Reads the request record (null is the empty request). Missing, null, false, 0, "" and
// empty lists or maps take the default, except "cost", where 0 stays 0.0. ValueError, naming
// the key, for a value that is no number where one is needed, "rules" or "candles" of the
// wrong kind, or a "maxDD" rule not above 0.
Prepared prepare(const common::Json& body);

// The ends of the learn and check parts of n bars after the warm-up, and n itself.
struct Splits {
  std::int64_t a;
  std::int64_t b;
  std::int64_t n;
};

// 60 % of the bars after WARMUP learn, 20 % check, the rest stays unseen; products cut
// toward zero (1721 bars: 1120, 1420, 1721).
Splits splits(std::int64_t n);

}  // namespace marnix
