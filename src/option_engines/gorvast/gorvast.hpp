// The option writer trap map: replays one day's chain snapshots into a writers' book per
// strike and side, and tells where writers are under water and when they start covering.
//
// Units: OI and counts derived from it in contracts; premiums in rupees per unit; rupee
// amounts are premium x contracts x the last snapshot's lot. An open P&L below zero means
// the writers are under water. Every figure is an estimate from public OI and premium,
// resting on the reading that OI added during the day was written.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/quendal.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace gorvast {

using common::Json;

// ---------------------------------------------------------------------------------------
// Module constants.

inline constexpr double COVER_DROP = 0.015;  // a covering-like drop: OI falls by this share
inline constexpr std::int64_t COVER_RUN = 2;  // such drops in a row before covering is called
inline constexpr double COVER_UNDER = 1.05;  // and the premium strictly above avg x this
inline constexpr double MEANINGFUL = 0.05;   // open adds at least this share of the OI
inline constexpr double BUILD_Z = 3.5;       // build-up: rise >= this x noise x sqrt(changes)
inline constexpr std::int64_t BUILD_MIN = 20;  // OI changes seen before the build-up test runs
inline constexpr double TRAP_MIN_RUPEES = 1000000.0;  // smallest loss of a reported zone
inline constexpr std::int64_t ZONE_STRIKES = 3;       // widest zone, in strike steps
inline constexpr double LADDER_MIN_PREMIUM = 1.0;     // cheaper positions stay off the ladder

struct SideSpec {
  std::string_view name;
  dunmere::OptionType type;
};

// Every walk over the sides goes CE first.
inline constexpr std::array<SideSpec, 2> SIDES = {
    {{"ce", dunmere::OptionType::kCall}, {"pe", dunmere::OptionType::kPut}}};

// The lower-case key a side goes by in replies.
std::string_view side_key(dunmere::OptionType type);

// ---------------------------------------------------------------------------------------
// The writers' book of one strike and side: today's written position estimated from the
// OI and premium of each accepted snapshot, oldest first. Holds unrounded numbers.

class Book {
 public:
  Book(double strike, dunmere::OptionType type) : strike(strike), type(type) {}

  // One snapshot; `oi` or `ltp` missing, or `ltp` <= 0, leaves the book unchanged.
  void update(std::int64_t ts, std::optional<double> oi, std::optional<double> ltp, double lot,
              std::optional<double> delta);

  // True when `update` takes a reading with these values.
  static bool accepts(std::optional<double> oi, std::optional<double> ltp);
  // True when this reading would buy back some of today's open adds: the only case in
  // which `update` weighs the contracts by the delta.
  bool buys_back(std::optional<double> oi, std::optional<double> ltp) const;

  // The OI-weighted average premium of today's open adds; none while nothing is open.
  std::optional<double> avg() const;
  // Open P&L of today's adds in rupees; 0.0 without an average or a premium.
  double unrealised(double lot) const;
  // Real build-up, open adds, a known OI and open adds of at least MEANINGFUL of it.
  bool meaningful() const;

  double strike;
  dunmere::OptionType type;
  std::optional<double> oi;   // at the last accepted snapshot
  std::optional<double> ltp;  // at the last accepted snapshot
  double open = 0.0;          // today's adds still open
  double cost = 0.0;          // premium x contracts of the open adds
  double realised = 0.0;      // rupees booked on buy-backs of today's adds
  double older = 0.0;         // falls beyond today's adds: older positions closing
  std::int64_t run = 0;       // current run of covering-like drops
  std::optional<std::int64_t> cover;       // first snapshot of the confirming run; set once
  double delta_back = 0.0;                 // |delta| x lot weighted buy-back since cover
  double peak = 0.0;                       // the largest `open` so far
  std::optional<std::int64_t> first_drop;  // first snapshot of the current run
  double run_back = 0.0;                   // weighted buy-back of the current run
  std::optional<double> first_oi;          // OI at the first accepted snapshot
  std::int64_t steps = 0;                  // accepted snapshots after the first
  double abs_sum = 0.0;                    // sum of |OI change| over those
  bool real = false;                       // OI built up beyond its noise; stays true

 private:
  void build_up_test(double oi_now);
  double book_change(double change, double ltp_now, double lot, std::optional<double> avg_before);
  void track_run(std::int64_t ts, bool dropping, double back);
};

// Books keyed by side and strike (numeric equality), ordered CE first, then by strike.
struct BookKey {
  dunmere::OptionType side;
  double strike;
  friend bool operator<(const BookKey& a, const BookKey& b) {
    if (a.side != b.side) return a.side == dunmere::OptionType::kCall;
    return a.strike < b.strike;
  }
};

// Whether the snapshot wrote a book's numbers as JSON integers, so a reply shows them as
// they were listed: the strike where the book began, OI and premium of its last reading.
struct Listed {
  bool strike = false, oi = false, ltp = false;
};

struct BookEntry {
  Book book;
  Listed whole;
};

using Books = std::map<BookKey, BookEntry>;

// The IVs of one snapshot by side and strike; none where the snapshot holds none.
using IvOf = std::map<BookKey, std::optional<double>>;

// ---------------------------------------------------------------------------------------
// Valuation.

// The spot at which Black-76 on (spot x carry) is worth `avg`, searched within 0.75 to
// 1.25 times the strike; none for avg <= 0.05, no IV (or one that is not a number),
// T <= 0, no root in the range, or a price that is not finite at either end of the range.
std::optional<double> break_even_spot(std::optional<double> avg, double strike, dunmere::OptionType type,
                                     std::optional<double> iv,
                                      double T, double r, double carry = 1.0);

// fwd / spot when both are present and non-zero, else 1.0.
double _carry(const quendal::ChainSnapshot& snap);

// The snapshot's expected move from its at-the-money straddle; none without strikes.
std::optional<double> expected_move(const quendal::ChainSnapshot& snap);

// ---------------------------------------------------------------------------------------
// Reply records.

// One book after the last snapshot, with the reply's rounding.
struct WriterRow {
  std::string side;  // "ce" or "pe"
  Json strike;       // as listed
  Json ltp, oi;      // as listed, null before the first reading
  std::int64_t open = 0;
  std::optional<double> avg;  // 2 decimals
  std::int64_t unrealised = 0, realised = 0, older = 0;
  std::optional<double> breakEven;  // 1 decimal
  std::optional<std::int64_t> cover;
  std::int64_t deltaBack = 0, peak = 0;
  bool meaningful = false;
};

Json to_json(const WriterRow& row);

// What a row read back is for: each summary reads its own keys only.
enum class RowUse : std::uint8_t { zones, ladder };
// Reads a row record; a key that `use` reads and the record lacks, or a value of the
// wrong kind, raises ValueError.
WriterRow row_of(const Json& record, RowUse use);

// Runs of trapped neighbouring strikes of one side and one side of spot, worst first.
Json trap_zones(const std::vector<WriterRow>& rows, double spot, double step);

// The positions whose break-even lies nearest spot, by break-even from the highest down.
// A negative `count` raises ValueError.
Json pain_ladder(const std::vector<WriterRow>& rows, double spot, double step, std::int64_t count = 8);

// One heat-map column: P&L, open adds and room of every shown strike, per side.
Json _column(const quendal::ChainSnapshot& snap, const Books& books, const std::vector<double>& shown, double lot,
             const IvOf& iv_of, double rate);

// The trap map reply of the last snapshot.
Json _describe(const quendal::ChainSnapshot& last, const Books& books, Json columns,
               const std::vector<double>& shown, double lot, double rate, const quendal::MinuteSeries& snaps);

// ---------------------------------------------------------------------------------------
// The entry.

// Replays `snaps` (oldest first) and describes the last one; {noData: true} when empty.
// `interval` (minutes between heat-map columns) below 1 raises ValueError; so does a
// snapshot without ts, spot, strikes or a side record.
Json analyze(const quendal::MinuteSeries& snaps, double rate = 0.065, std::int64_t interval = 5,
             std::int64_t each_side = 10);

}  // namespace gorvast
