// Small chain snapshots and hand-set books for the trap map's tests.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/quendal.hpp"
#include "option_engines/gorvast/gorvast.hpp"

namespace gorvast::fixtures {

// 2025-01-06 (a Monday) 09:15 IST.
inline constexpr double kOpen = 1736135100.0;
inline double at_minute(double m) { return kOpen + m * 60.0; }

// A snapshot record: strikes 21900 to 22100 by 50 around spot 22000, one side record per
// side with the given lists; `extra` keys are added or replace the defaults.
inline Json chain_record(double ts, Json extra = Json::object()) {
  Json side = {{"ltp", {130.0, 95.0, 60.0, 35.0, 15.0}},
               {"oi", {1000, 1000, 1000, 1000, 1000}},
               {"iv", {0.13, 0.125, 0.12, 0.125, 0.13}}};
  Json rec = {{"ts", ts},   {"spot", 22000.0},      {"lot", 75},
              {"T", 0.01},  {"expiry", "2025-01-09"}, {"strikes", {21900.0, 21950.0, 22000.0, 22050.0, 22100.0}},
              {"ce", side}, {"pe", side}};
  for (auto& [k, v] : extra.items()) rec[k] = v;
  return rec;
}

inline quendal::SnapshotPtr chain(double ts, Json extra = Json::object()) {
  return std::make_shared<const quendal::ChainSnapshot>(quendal::from_json(chain_record(ts, std::move(extra))));
}

// A book worth reading with `open` adds at `avg`, its OI `oi` and premium `ltp` now.
inline Book held_book(double strike, dunmere::OptionType type, double open, double avg, double ltp, double oi) {
  Book b(strike, type);
  b.real = true;
  b.oi = oi;
  b.first_oi = oi;
  b.ltp = ltp;
  b.open = open;
  b.cost = open * avg;
  b.peak = open;
  return b;
}

inline void put_book(Books& books, dunmere::OptionType side, const Book& b) {
  books.insert_or_assign(BookKey{side, b.strike}, BookEntry{b, {}});
}

}  // namespace gorvast::fixtures
