// The entry: one day's snapshots replayed oldest first into the writers' books, a
// heat-map column every `interval` minutes and at the end, then the last minute described.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_engines/gorvast/figures.hpp"
#include "option_engines/gorvast/gorvast.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace gorvast {

namespace {

using quendal::ChainSnapshot;
using quendal::Key;

// Positions of COLUMN_NAMES, for the columns' integer marks.
constexpr unsigned kLtpColumn = 0;
constexpr unsigned kOiColumn = 1;

bool whole_column(const quendal::Side& side, unsigned column) { return ((side.whole_columns >> column) & 1U) != 0; }

// Every snapshot must carry the keys the replay reads, a finite time and numeric strikes.
void check_snapshots(const quendal::MinuteSeries& snaps) {
  for (const quendal::SnapshotPtr& s : snaps) {
    if (!s) throw common::ValueError("The trap map was handed an empty snapshot.");
    detail::require(*s, {Key::ts, Key::spot, Key::strikes, Key::ce, Key::pe});
    detail::whole_ts(*s);
    if (std::any_of(s->strikes.begin(), s->strikes.end(), [](double k) { return quendal::is_null(k); })) {
      throw common::ValueError("The chain snapshot's \"strikes\" must all be numbers.");
    }
  }
}

// The positions of one side that the replay walks: to the end of the shortest of the
// strikes, OI, premium and (when the side has one) IV lists.
std::size_t walked(const ChainSnapshot& snap, const quendal::Side& side) {
  std::size_t n = std::min({snap.strikes.size(), side.oi.size(), side.ltp.size()});
  if (!side.iv.empty()) n = std::min(n, side.iv.size());
  return n;
}

std::optional<double> iv_at(const quendal::Side& side, std::size_t i) {
  return side.iv.empty() ? std::nullopt : detail::entry(side.iv, i);
}

// The contract's Black-76 delta, none without an IV or time left; a delta that comes
// out not finite (no usable forward) counts as none.
std::optional<double> delta_of(double F, double K, double T, double rate, std::optional<double> iv,
                               dunmere::OptionType type) {
  if (!iv || *iv == 0.0 || !(T > 0.0)) return std::nullopt;
  const double d = dunmere::b76(F, K, T, rate, *iv, type).delta;
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

BookEntry& book_of(Books& books, const BookKey& key, dunmere::OptionType type, bool strike_whole) {
  auto it = books.lower_bound(key);
  if (it == books.end() || key < it->first) {
    it = books.emplace_hint(it, key, BookEntry{Book(key.strike, type), Listed{strike_whole, false, false}});
  }
  return it->second;
}

// One snapshot into the books: every walked contract of both sides, CE first.
void replay(const ChainSnapshot& snap, Books& books, double lot, double rate) {
  const double T = detail::time_left(snap);
  const std::optional<double> fwd = detail::usable(snap.fwd);
  const double F = fwd ? *fwd : snap.spot;
  const std::int64_t ts = detail::whole_ts(snap);
  const bool strikes_whole = detail::whole_strikes(snap);
  for (const SideSpec& s : SIDES) {
    const quendal::Side& side = s.type == dunmere::OptionType::kCall ? snap.ce : snap.pe;
    const std::size_t n = walked(snap, side);
    for (std::size_t i = 0; i < n; ++i) {
      const double K = snap.strikes[i];
      BookEntry& held = book_of(books, BookKey{s.type, K}, s.type, strikes_whole);
      const std::optional<double> oi = detail::entry(side.oi, i);
      const std::optional<double> ltp = detail::entry(side.ltp, i);
      // The delta only weighs contracts bought back; a reading that buys none back
      // gives the same book with or without it, so it is not priced.
      const std::optional<double> delta =
          held.book.buys_back(oi, ltp) ? delta_of(F, K, T, rate, iv_at(side, i), s.type) : std::nullopt;
      if (Book::accepts(oi, ltp)) held.whole = {held.whole.strike, whole_column(side, kOiColumn),
                                                whole_column(side, kLtpColumn)};
      held.book.update(ts, oi, ltp, lot, delta);
    }
  }
}

// The IVs the replay of `snap` met, by side and strike (a later equal strike wins).
IvOf ivs_of(const ChainSnapshot& snap) {
  IvOf out;
  for (const SideSpec& s : SIDES) {
    const quendal::Side& side = s.type == dunmere::OptionType::kCall ? snap.ce : snap.pe;
    const std::size_t n = walked(snap, side);
    for (std::size_t i = 0; i < n; ++i) out[BookKey{s.type, snap.strikes[i]}] = iv_at(side, i);
  }
  return out;
}

std::vector<double> shown_strikes(const ChainSnapshot& last, std::int64_t each_side) {
  const std::size_t centre = dunmere::atm_index(last.strikes, last.spot);
  std::vector<double> shown;
  for (const std::size_t i : dunmere::band_indices(last.strikes, static_cast<std::int64_t>(centre), each_side)) {
    if (i < last.strikes.size()) shown.push_back(last.strikes[i]);
  }
  return shown;
}

}  // namespace

Json analyze(const quendal::MinuteSeries& snaps, double rate, std::int64_t interval, std::int64_t each_side) {
  if (snaps.empty()) return Json{{"noData", true}};
  if (interval < 1) {
    throw common::ValueError(
        fmt::format("The heat-map interval must be a whole number of minutes, at least 1; {} was given.", interval));
  }
  check_snapshots(snaps);
  const ChainSnapshot& last = *snaps.back();
  const double lot = last.has(Key::lot) && last.lot != 0 ? static_cast<double>(last.lot) : 1.0;
  const std::vector<double> shown = shown_strikes(last, each_side);

  Books books;
  Json columns = Json::array();
  const double start = snaps.front()->ts;
  const double grid = static_cast<double>(interval) * 60.0;
  double next_col = start;
  for (std::size_t n = 0; n < snaps.size(); ++n) {
    const ChainSnapshot& snap = *snaps[n];
    replay(snap, books, lot, rate);
    if (snap.ts >= next_col || n + 1 == snaps.size()) {
      columns.push_back(_column(snap, books, shown, lot, ivs_of(snap), rate));
      next_col = snap.ts - common::floor_mod(snap.ts - start, grid) + grid;
    }
  }
  return _describe(last, books, std::move(columns), shown, lot, rate, snaps);
}

}  // namespace gorvast
