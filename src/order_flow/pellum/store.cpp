// The store object and its views of the held chunks: count, holes, the cached whole,
// slices and the coverage record.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "order_flow/pellum/pellum.hpp"

namespace pellum {

namespace {

// Copies one column of every chunk, in chunk order, into a single new column. The pointer to
// member picks the column, and n must equal the summed chunk sizes, because the copy does not
// check the end of the output.
template <class T>
Column<T> joined(const std::vector<TradeArrays>& chunks, Column<T> TradeArrays::*member, std::size_t n) {
  return Column<T>::build(n, [&](std::span<T> out) {
    std::size_t at = 0;
    for (const TradeArrays& c : chunks) {
      const Column<T>& part = c.*member;
      std::copy(part.begin(), part.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
      at += part.size();
    }
  });
}

// The types mark distinguishes this result for a store with no chunks from a default-made
// TradeArrays.
TradeArrays empty_floats() {
  TradeArrays out;
  out.types = TradeTypes::kEmptyFloats;
  return out;
}

}  // namespace

common::TextSetting& DISK_DIR() {
  // Never destroyed: a save still running while the process ends may read it.
  static common::TextSetting* dir = new common::TextSetting("");
  return *dir;
}

// Index i must mean the same trade in all five columns, so unequal lengths are refused before
// anything is moved.
TradeArrays make_trade_arrays(std::vector<std::int64_t> id, std::vector<std::int64_t> t, std::vector<double> p,
                              std::vector<double> q, std::vector<std::int8_t> side) {
  const std::size_t n = id.size();
  if (t.size() != n || p.size() != n || q.size() != n || side.size() != n) {
    throw std::invalid_argument("the five trade arrays differ in length");
  }
  return {Column<std::int64_t>(std::move(id)), Column<std::int64_t>(std::move(t)), Column<double>(std::move(p)),
          Column<double>(std::move(q)), Column<std::int8_t>(std::move(side))};
}

// An empty fetch or clock falls back to the real exchange call and the real time, which lets a
// caller replace either one alone.
TradeStore::TradeStore(std::string pair_, std::string kind_, Fetch fetch_, Now now_)
    : pair(std::move(pair_)),
      kind(std::move(kind_)),
      fetch(fetch_ ? std::move(fetch_) : Fetch(binance_fetch)),
      now(now_ ? std::move(now_) : Now([] { return common::now(); })) {}

// Trades older than MAX_HOURS before now lie below this millisecond mark. If the value does not
// convert to 64 bits, it is pinned to the end its sign points to instead of being cast, which
// would be undefined when out of range.
std::int64_t TradeStore::cutoff_ms() const {
  const double ms = (now() - MAX_HOURS * 3600.0) * 1000.0;
  if (std::optional<std::int64_t> whole = common::to_int64(ms)) return *whole;
  return ms > 0 ? INT64_MAX : INT64_MIN;
}

// Takes no lock itself; arrays() and coverage() call it with the store's lock already held.
std::size_t TradeStore::_count() const {
  std::size_t n = 0;
  for (const TradeArrays& c : chunks) n += c.size();
  return n;
}

// Compares the last id of each chunk with the first id of the next. Ids 100 and 101 adjoin, while
// 100 and 105 give the hole {100, 105, i}, where i is the later chunk. Pairs listed in dead_holes
// are left out. No chunk may be empty, since front() and back() need an element.
std::vector<Hole> TradeStore::_holes() const {
  std::vector<Hole> out;
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    const std::int64_t before = chunks[i - 1].id.back();
    const std::int64_t after = chunks[i].id.front();
    // Compared unsigned, so no id pair can overflow the difference.
    const bool gap = after > before && static_cast<std::uint64_t>(after) - static_cast<std::uint64_t>(before) > 1;
    if (gap && !dead_holes.contains({before, after})) {
      out.push_back({before, after, i});
    }
  }
  return out;
}

// The joined result is kept in merged and returned again until something resets it, so code that
// changes chunks must also clear merged under the same lock, or readers keep getting the old
// trades.
TradeArrays TradeStore::arrays() {
  std::lock_guard guard(lock);
  if (!merged) {
    if (chunks.empty()) {
      merged = empty_floats();
    } else if (chunks.size() == 1) {
      // A lone chunk is taken as it stands, without building new columns through joined().
      merged = chunks.front();
    } else {
      const std::size_t n = _count();
      merged = TradeArrays{joined(chunks, &TradeArrays::id, n), joined(chunks, &TradeArrays::t, n),
                           joined(chunks, &TradeArrays::p, n), joined(chunks, &TradeArrays::q, n),
                           joined(chunks, &TradeArrays::side, n)};
    }
  }
  return *merged;
}

// Both ends are inclusive: with times 10, 20, 20, 30, a slice from 20 to 20 gives lo 1 and hi 3,
// so both middle trades. The binary searches need the times in ascending order across chunks. No
// end time means up to the last trade.
TradeArrays TradeStore::slice(std::int64_t from_ms, std::optional<std::int64_t> to_ms) {
  // The store's lock is taken and released inside arrays(); the searches then work on the returned
  // value without it.
  const TradeArrays all = arrays();
  const auto times = all.t.span();
  const std::size_t lo = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), from_ms) - times.begin());
  std::size_t hi = all.size();
  if (to_ms) hi = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), *to_ms) - times.begin());
  // Covers a range that falls between trades, lies outside them or has its ends reversed.
  if (lo >= hi) return all.view(0, 0);
  return all.view(lo, hi);
}

// The record for an empty store has no "complete" or "hole" key, so readers must allow for their
// absence.
common::Json TradeStore::coverage() {
  std::lock_guard guard(lock);
  common::Json out = common::Json::object();
  if (chunks.empty()) {
    out["from"] = nullptr;
    out["to"] = nullptr;
    out["trades"] = 0;
    out["filling"] = filling.load();
    out["error"] = error.get();
    return out;
  }
  const std::vector<Hole> holes = _holes();
  common::Json hole = nullptr;
  if (!holes.empty()) {
    // Holes are listed in chunk order, so this reports the last one, as the times of the trades on
    // either side of it rather than their ids.
    const std::size_t i = holes.back().index;
    hole = common::Json::array({chunks[i - 1].t.back(), chunks[i].t.front()});
  }
  out["from"] = chunks.front().t.front();
  out["to"] = chunks.back().t.back();
  out["trades"] = _count();
  out["filling"] = filling.load();
  out["complete"] = done_back;
  out["error"] = error.get();
  out["hole"] = std::move(hole);
  return out;
}

// The result is by column: entry i of each list belongs to trade i.
common::Json trade_arrays_json(const TradeArrays& trades) {
  auto list = [](const auto& column) {
    common::Json out = common::Json::array();
    out.get_ref<common::Json::array_t&>().reserve(column.size());
    for (const auto& v : column) {
      if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::int8_t>) {
        out.push_back(static_cast<int>(v));
      } else {
        out.push_back(v);
      }
    }
    return out;
  };
  return {{"id", list(trades.id)}, {"t", list(trades.t)}, {"p", list(trades.p)}, {"q", list(trades.q)},
          {"side", list(trades.side)}};
}

namespace {

// JSON has no form for NaN or infinity, so the options choose between bare tokens, null and an
// error. The error leaves by exception, and the partly written text is dropped with it.
void append_number(std::string& text, double v, const common::WriteOptions& out) {
  if (std::isfinite(v)) {
    common::append_float_repr(text, v);
  } else if (out.non_finite == common::NonFinite::kTokens) {
    text += std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity";
  } else if (out.non_finite == common::NonFinite::kNull) {
    text += "null";
  } else {
    throw common::ValueError("Out of range float values are not JSON compliant.");
  }
}

// Floats go through append_number; integer columns are widened to 64 bits and written as digits.
// The longest such value, INT64_MIN, takes 20 characters, so the 24-byte buffer is enough.
template <class T>
void append_list(std::string& text, const Column<T>& column, const common::WriteOptions& out) {
  text += '[';
  char buf[24];
  for (std::size_t i = 0; i < column.size(); ++i) {
    if (i) text += out.item_sep;
    if constexpr (std::is_floating_point_v<T>) {
      append_number(text, column[i], out);
    } else {
      const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(column[i]));
      text.append(buf, r.ptr);
    }
  }
  text += ']';
}

}  // namespace

// Writes the compact form straight to text without building a Json tree. An indent of zero or more
// yields nothing, and the caller must then produce the text another way.
std::optional<std::string> trade_arrays_text(const TradeArrays& trades, const common::WriteOptions& out) {
  if (out.indent >= 0) return std::nullopt;
  std::string text;
  // An estimate that saves regrowing; longer text still fits because the string can grow.
  text.reserve(trades.size() * 48 + 64);
  // Names are written unescaped, which holds for the plain literals passed below.
  const auto key = [&](const char* name, bool first) {
    if (!first) text += out.item_sep;
    text += '"';
    text += name;
    text += '"';
    text += out.key_sep;
  };
  text += '{';
  key("id", true);
  append_list(text, trades.id, out);
  key("t", false);
  append_list(text, trades.t, out);
  key("p", false);
  append_list(text, trades.p, out);
  key("q", false);
  append_list(text, trades.q, out);
  key("side", false);
  append_list(text, trades.side, out);
  text += '}';
  return text;
}

}  // namespace pellum
