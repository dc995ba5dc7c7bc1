// The engine's settings record, its tolerant number reader, its own ATR and the grade of a
// score: the small fixed pieces every stage of an analysis reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/value/json.hpp"

namespace blevantor {

// The settings one analysis runs with, read once per call.
struct OrderBlockConfig {
  std::int64_t swing = 5;
  double minDisp = 1.0;
  common::Json minDispEcho = 1.0;  // as read: a bound stays the bound's own number
  std::int64_t perSide = 4;
  bool body = false;
  std::string invalidation = "close";
  bool breakers = true;
  std::int64_t keepBroken = 0;
  double minScore = 0;
  double overlap = 0.6;
};

// `def` unchanged when `value` cannot be read as a finite number, else the number clamped
// to [low, high]; a value at or past a bound comes back as that bound.
common::Json _num(const common::Json& value, const common::Json& def, const common::Json& low,
                  const common::Json& high);

// The OrderBlockConfig of a settings record; anything that is not a record reads as {}.
OrderBlockConfig _settings(const common::Json& cfg);

// Wilder's average true range, seeded with the running mean of the first `length` true
// ranges; one value per bar.
std::vector<double> _atr(const std::vector<double>& h, const std::vector<double>& lo,
                         const std::vector<double>& c, int length = 14);

// "A+", "A", "B" or "C" for an unrounded score.
const char* _grade(double score);

}  // namespace blevantor
