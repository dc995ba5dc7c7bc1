// ChainSnapshot: one option chain at one moment, as typed columns aligned with the strikes.
// Every option source builds it, every option tool reads it; JSON only at the edges.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/value/json.hpp"

namespace quendal {

// A per-strike column; NaN stands for null (a column never holds a real NaN).
using Column = std::vector<double>;

// The top-level keys of a snapshot, in the order a broker snapshot gains them.
enum class Key : std::uint8_t {
  symbol, exchange, expiry, expiries, ts, spot, lot, lotSource, source, band, mock, strikes,
  ce, ceSid, pe, peSid, oiFeedUnit, fwd, T, ivSolved, agg, spotPrev, fallback,
};
inline constexpr std::size_t KEY_COUNT = 23;
static_assert(static_cast<std::size_t>(Key::fallback) + 1 == KEY_COUNT, "KEY_COUNT counts the keys of Key");
std::string_view key_name(Key k);
std::optional<Key> key_of(std::string_view name);

// The ten column names: SIDE_FIELDS then BROKER_GREEKS.
inline constexpr std::array<std::string_view, 10> COLUMN_NAMES = {
    "ltp", "oi", "prevOi", "volume", "iv", "bid", "ask", "prevClose", "bdelta", "bvega"};

// One side (calls or puts) of the chain.
struct Side {
  Column ltp, oi, prevOi, volume, iv, bid, ask, prevClose;
  std::optional<Column> bdelta, bvega;  // broker snapshots only; absent reads as all null
  // Bit i set: column i (of COLUMN_NAMES) came as JSON integers and is written back so.
  std::uint16_t whole_columns = 0;
  // For a column of both integers and fractions, entry j of `whole_entries[i]` set:
  // element j came as an integer, which a stored body keeps. Empty for other columns.
  std::array<std::vector<bool>, 10> whole_entries;

  // True when element j of column i came as an integer (in a column of integers or not).
  bool whole_entry(std::size_t i, std::size_t j) const {
    if ((whole_columns >> i) & 1U) return true;
    return i < whole_entries.size() && j < whole_entries[i].size() && whole_entries[i][j];
  }

  // Column i of COLUMN_NAMES, or nullptr for an absent broker Greek column.
  Column* column(std::size_t i);
  const Column* column(std::size_t i) const;
};

// Whole-chain totals, worked out before any band cut. A record from elsewhere may lack
// keys or hold null in them: an empty optional is a missing key, NaN a null one.
struct Agg {
  std::optional<double> ceOi, peOi, ceChg, peChg, ceVol, peVol;
  std::optional<double> pcr, maxPain;  // NaN where the option math gives none
  std::optional<double> strikes;       // a whole count

  // True when the record has no key at all.
  bool empty() const;
};

// The nine keys of `agg` in their written order, each with its member.
inline constexpr std::array<std::pair<std::string_view, std::optional<double> Agg::*>, 9> AGG_FIELDS = {{
    {"ceOi", &Agg::ceOi},
    {"peOi", &Agg::peOi},
    {"ceChg", &Agg::ceChg},
    {"peChg", &Agg::peChg},
    {"ceVol", &Agg::ceVol},
    {"peVol", &Agg::peVol},
    {"pcr", &Agg::pcr},
    {"maxPain", &Agg::maxPain},
    {"strikes", &Agg::strikes},
}};

// A total's number: nullopt when its key is missing or null.
inline std::optional<double> total_value(const std::optional<double>& total) {
  if (!total || std::isnan(*total)) return std::nullopt;
  return total;
}

// Black-76 Greeks per contract, from each contract's iv: the tools' `_greeks` memo.
struct SideGreeks {
  Column delta, gamma, theta, vega;  // theta per day, vega per volatility point
};
struct Greeks {
  SideGreeks ce, pe;
};

// A memo slot that a shared, read-only snapshot fills once, from any thread.
template <class T>
class Memo {
 public:
  Memo() = default;
  Memo(const Memo& other) { copy_from(other); }
  Memo& operator=(const Memo& other) {
    if (this != &other) copy_from(other);
    return *this;
  }

  // The value, or nullptr while nobody has computed it.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  // The value, computing it with `compute()` on first need; a throwing compute leaves it
  // empty and the next caller tries again. A mutex, not std::call_once: call_once after a
  // throwing call hangs under ThreadSanitizer's interceptors.
  template <class F>
  const T& get_or_compute(F&& compute) const {
    if (const T* v = get()) return *v;
    std::lock_guard lock(mutex_);
    if (const T* v = get()) return *v;
    value_.emplace(compute());
    ready_.store(true, std::memory_order_release);
    return *value_;
  }

  // Sets the value while the snapshot is still being built (not yet shared).
  void set(T value) {
    value_.emplace(std::move(value));
    ready_.store(true, std::memory_order_release);
  }

 private:
  void copy_from(const Memo& other) {
    if (const T* v = other.get()) set(*v);
  }

  mutable std::mutex mutex_;
  mutable std::optional<T> value_;
  mutable std::atomic<bool> ready_{false};
};

struct ChainSnapshot {
  // Keys every builder sets; `has` tells whether a record read from JSON held them.
  std::string symbol, exchange, expiry;
  double ts = 0.0;  // epoch seconds; written as an integer when whole
  double spot = 0.0;
  std::int64_t lot = 1;
  std::string lotSource, source;
  std::int64_t band = 0;
  bool mock = false;
  Column strikes;  // ascending
  Side ce, pe;

  // Keys only some builders or later steps set; empty means absent. NaN in a number is null.
  std::optional<std::vector<std::string>> expiries;
  std::optional<std::vector<std::string>> ceSid, peSid;
  std::optional<std::string> oiFeedUnit;
  std::optional<double> fwd, T, spotPrev;
  std::optional<bool> ivSolved;
  std::optional<Agg> agg;
  std::optional<std::string> fallback;

  // Keys of other holders; set through add_extra to keep their place among the others.
  common::Json extra = common::Json::object();

  // Bit k set (k a Key): the number, or every strike, came as a JSON integer and is
  // written back so. Kept for `spot`, `fwd`, `T`, `spotPrev` and `strikes`.
  std::uint32_t whole_keys = 0;

  // The tools' memo keys `_atm` and `_greeks`.
  Memo<std::int64_t> atm;
  Memo<Greeks> greeks;

  // Sets key K's value and marks it in one step, so a key set this way always has its place.
  template <Key K, class V>
  void set(V&& value) {
    field<K>() = std::forward<V>(value);
    mark(K);
  }
  // The member that holds key K.
  template <Key K>
  auto& field() {
    if constexpr (K == Key::symbol) return (symbol);
    else if constexpr (K == Key::exchange) return (exchange);
    else if constexpr (K == Key::expiry) return (expiry);
    else if constexpr (K == Key::expiries) return (expiries);
    else if constexpr (K == Key::ts) return (ts);
    else if constexpr (K == Key::spot) return (spot);
    else if constexpr (K == Key::lot) return (lot);
    else if constexpr (K == Key::lotSource) return (lotSource);
    else if constexpr (K == Key::source) return (source);
    else if constexpr (K == Key::band) return (band);
    else if constexpr (K == Key::mock) return (mock);
    else if constexpr (K == Key::strikes) return (strikes);
    else if constexpr (K == Key::ce) return (ce);
    else if constexpr (K == Key::ceSid) return (ceSid);
    else if constexpr (K == Key::pe) return (pe);
    else if constexpr (K == Key::peSid) return (peSid);
    else if constexpr (K == Key::oiFeedUnit) return (oiFeedUnit);
    else if constexpr (K == Key::fwd) return (fwd);
    else if constexpr (K == Key::T) return (T);
    else if constexpr (K == Key::ivSolved) return (ivSolved);
    else if constexpr (K == Key::agg) return (agg);
    else if constexpr (K == Key::spotPrev) return (spotPrev);
    else if constexpr (K == Key::fallback) return (fallback);
  }

  // Presence of a key: optional keys by their value, the others once marked. A key held
  // as null is not present: readers take it as absent.
  bool has(Key k) const;
  // Records that `k` is set, placing it after the keys set before (insertion order).
  void mark(Key k);
  // Records that a record held `k` as null, in its place, so the record form writes it
  // back as null; it stays absent for every reader until a value is set and marked.
  void mark_null(Key k);
  // True when `k` is held as null and no value was set since.
  bool null_key(Key k) const;
  // The keys present, in insertion order (keys set without mark follow in Key order).
  std::vector<Key> key_order() const;
  // Drops the insertion order of every key (for a builder that starts a new record).
  void clear_order();

  // Sets an unknown key, placed after the keys set before unless it is already there.
  void add_extra(const std::string& name, common::Json value);
  // Places the memo key `_atm` (0) or `_greeks` (1) after the keys set before.
  void mark_memo(std::size_t which);
  // Takes over the places of `other`'s keys, its unknown ones included.
  void adopt_order(const ChainSnapshot& other);
  // Forgets `k`'s place; marked again, it goes last.
  void unmark(Key k);

  // One key of the record form: a known key, an unknown one (index into `extra`) or a memo.
  struct Slot {
    enum Kind : std::uint8_t { known, unknown, memo } kind;
    std::size_t index;
  };
  // The record form's keys in place order; keys never placed follow, known ones first.
  std::vector<Slot> slot_order() const;

 private:
  // Ranks count every key placed, so they are as wide as a record's key count.
  static constexpr std::uint32_t NO_RANK = 0xFFFFFFFF;
  std::array<std::uint32_t, KEY_COUNT> rank_ = filled_ranks();
  std::vector<std::uint32_t> extra_rank_;  // by position in `extra`
  std::array<std::uint32_t, 2> memo_rank_{NO_RANK, NO_RANK};
  std::uint32_t next_rank_ = 0;
  std::uint32_t null_keys_ = 0;  // bit k: key k held as null
  // Position in `extra` of each of its keys, so a record of many unknown keys reads in
  // linear time; rebuilt when `extra` was set whole (its size then differs).
  std::unordered_map<std::string, std::size_t> extra_index_;
  std::uint32_t take_rank() { return next_rank_ < NO_RANK - 1 ? next_rank_++ : next_rank_; }
  void index_extra();
  static constexpr std::array<std::uint32_t, KEY_COUNT> filled_ranks() {
    std::array<std::uint32_t, KEY_COUNT> a{};
    for (auto& r : a) r = NO_RANK;
    return a;
  }
};

using SnapshotPtr = std::shared_ptr<const ChainSnapshot>;
// One chain's stored minutes of a day, oldest first.
using MinuteSeries = std::vector<SnapshotPtr>;

// The record form, keys in insertion order. NaN columns entries become null, a key held
// as null is written as null, and each number keeps the kind (integer or float) it came in.
common::Json to_json(const ChainSnapshot& snap);

// Reads a record; a value of the wrong kind raises ValueError naming the key.
// Null in a key that cannot be null (a text, a count, a flag) reads as the key being absent
// for every reader, while the record form keeps it in its place as null. `spotPrev` and
// `mock` are read tolerantly, as the reply header reads them: `spotPrev` as a number
// (numeric text and true/false count, other values are null), `mock` by the truthy rule.
ChainSnapshot from_json(const common::Json& record);

// ValueError "<holder> has no "<key>"." when `k` is absent.
void require(const ChainSnapshot& snap, Key k, std::string_view holder = "The chain snapshot");

// One chain's minutes in their record form, oldest first.
common::Json series_json(const MinuteSeries& series);

// The record form of one present key's value.
common::Json value_json(const ChainSnapshot& snap, Key k);

// to_json of an Agg, keys in their fixed order.
common::Json agg_json(const Agg& agg);

// True for a column entry that stands for null.
inline bool is_null(double v) { return std::isnan(v); }

// The null entry.
inline constexpr double NULL_VALUE = std::numeric_limits<double>::quiet_NaN();

// One column entry as the record form writes it: null for NULL_VALUE; a whole value of an
// integer column (`whole`) as an integer; else a float.
common::Json entry_json(double v, bool whole);

}  // namespace quendal
