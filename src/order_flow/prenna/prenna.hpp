// The iceberg and spoof detector: one order book stepped once a second, on the heatmap's
// rows, finding hidden refilling orders (icebergs) and big levels that vanish untraded
// (spoofs). The caller owns the Detector; `run` replays a recorded stream through a new one.
//
// The host that keeps a Detector for a whole day should drain `events` after reading them:
// the detector never clears that list, and a standing traded wall's `life` is not capped.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value/json.hpp"

namespace prenna {

using common::Json;

inline constexpr std::int64_t WINDOW = 30;
inline constexpr double REAL_LEVEL = 0.3;
inline constexpr double REFILL_BACK = 0.5;
inline constexpr std::int64_t MIN_REFILLS = 3;
inline constexpr double EXEC_MULT = 3.0;
inline constexpr double BIG_MULT = 5.0;
inline constexpr std::int64_t END_GAP = 15;
inline constexpr double SPOOF_MULT = 5.0;
inline constexpr std::int64_t NEAR_ROWS = 30;
inline constexpr std::int64_t SPOOF_SECONDS = 10;
inline constexpr std::int64_t PULL_ROWS = 3;
inline constexpr double GONE_FRAC = 0.2;
inline constexpr std::size_t LIFE_KEEP = 600;

// A side of the book; for a trade, the passive side (the resting order that was hit).
enum class Side : std::uint8_t { Bid, Ask };
std::string_view side_text(Side s);

// A row map in the order its rows were given: a repeated row keeps its first place and
// takes its last size. An absent row has size 0.
class RowMap {
 public:
  RowMap() = default;
  RowMap(std::initializer_list<std::pair<std::int64_t, double>> rows);
  void set(std::int64_t row, double size);
  double at(std::int64_t row) const;
  const std::vector<std::pair<std::int64_t, double>>& rows() const { return rows_; }

 private:
  std::vector<std::pair<std::int64_t, double>> rows_;
};

// One trade of a second; a side that is neither bid nor ask is nullopt and not counted.
struct Trade {
  std::int64_t row = 0;
  double qty = 0.0;
  std::optional<Side> side;
};

// The book of one second: "bid" and "ask" rows.
struct Book {
  const RowMap& bids;
  const RowMap& asks;
  const RowMap& of(Side s) const { return s == Side::Bid ? bids : asks; }
};

// [second, size at the row, exec after that second] or, for walls, [second, size, distance];
// the numbers are rounded when the sample is taken.
struct LifeSample {
  std::int64_t t = 0;
  double a = 0.0;
  double b = 0.0;
};

// A traded second of an iceberg's window.
struct WindowEntry {
  std::int64_t t = 0;
  double qty = 0.0;
  double shown = 0.0;
  bool refill = false;
};

struct IcebergTracker {
  Side side = Side::Bid;
  std::int64_t row = 0;
  std::int64_t start = 0;
  double exec = 0.0;
  double maxShown = 0.0;
  std::int64_t refills = 0;
  std::int64_t last = 0;
  std::optional<std::int64_t> confirmed;
  std::deque<LifeSample> life;
  std::deque<WindowEntry> win;
  std::int64_t lastRefill = 0;
  double execAtRefill = 0.0;
};

struct WallTracker {
  Side side = Side::Bid;
  std::int64_t row = 0;
  std::int64_t start = 0;
  double peak = 0.0;
  double filled = 0.0;
  std::vector<LifeSample> life;
};

// Whether an iceberg record reports a finished event or a live one.
enum class Report : std::uint8_t { Live, Finished };
enum class WallKind : std::uint8_t { Filled, Spoof };

// Rounding of reported numbers to 6 decimals on the exact binary value; the sign of zero,
// NaN and infinities are kept. The Json form leaves a whole number whole and refuses
// anything that is not a number.
double _r(double x);
Json _r(const Json& x);

class Detector {
 public:
  // The previous step's book, both sides empty before the first step.
  RowMap prev_bid;
  RowMap prev_ask;
  // Open trackers and standing walls, in creation and registration order.
  std::vector<IcebergTracker> ice;
  std::vector<WallTracker> walls;
  // Finished IcebergEvent and WallEvent records, in the order they finished.
  std::vector<Json> events;

  // One second of the book: the rows at the end of second t, its trades and the mid in rows.
  void step(std::int64_t t, const RowMap& bids, const RowMap& asks, std::span<const Trade> trades, double mid);

  // Confirmed open icebergs, then walls younger than SPOOF_SECONDS that never traded.
  Json live(std::int64_t t) const;

  // Element n / 2 of the sorted positive sizes within NEAR_ROWS of the mid; 0 when none.
  static double _median(const Book& book, double mid);
  static Json _iceberg(const IcebergTracker& tr, std::int64_t t, Report report);
  static Json _wall(const WallTracker& w, WallKind kind, std::int64_t t, std::int64_t secs, double dist);

 private:
  struct Traded {
    Side side;
    std::int64_t row;
    double qty;
  };
  void update_icebergs(std::int64_t t, const Book& book, double med);
  void pass_icebergs(std::int64_t t, const Book& book, double med);
  void register_walls(std::int64_t t, const Book& book, double mid, double med);
  void pass_walls(std::int64_t t, const Book& book, double mid);
  double traded(Side side, std::int64_t row) const;

  static double median_into(const Book& book, double mid, std::vector<double>& near);

  std::vector<Traded> traded_;  // this step's sums, in order of first appearance
  std::vector<double> near_;    // the median's sizes, kept to spare an allocation a step
  std::vector<bool> ended_;     // the trackers and walls that end in this pass
};

// Replays a recorded stream (a list of {"t", "bids", "asks", "trades", "mid"} entries)
// through a new detector: {"events": finished events, "live": live(last entry's t)}.
Json run(const Json& stream);

// `run` of the host's argument text `[stream]` read straight from the text, with the same
// reply; nullopt where the general reader must decide (any value that is not a plain number,
// list or text where one is wanted, a missing, repeated or other key, other arguments).
std::optional<Json> run_text(std::string_view text);

}  // namespace prenna
