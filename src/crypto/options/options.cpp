// The BTC and ETH option book from Deribit: the term structure of every live expiry and the
// strike table of one.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_map>

#include "common/time/clock.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "crypto/zephrin.hpp"
#include "platform/fernack/fernack.hpp"

namespace zephrin {

namespace {

// Stands for a missing or unusable figure throughout these helpers and turns into JSON null once
// rounded for the reply.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kYear = 31536000;      // seconds in a year of 365 days
constexpr double kLeastTime = 3600;     // time to expiry never below an hour
constexpr double kDay = 86400;
constexpr double kTargetDelta = 0.25;
// A call delta lies in 0 to 1 and a put delta in -1 to 0, so no distance from the target exceeds 1
// and the first usable strike always beats this start value.
constexpr double kFarDistance = 9.0;    // beyond any reachable delta distance
constexpr double kDefaultWithin = 45;   // days in which the default expiry is looked for
constexpr double kBandLow = 0.55;
constexpr double kBandHigh = 1.6;

// The chain is a std::map keyed by strike, so every loop over it runs from the lowest strike up;
// the tie rules below rely on that.
struct ExpiryBook {
  std::string label;
  double exp_ts;
  std::vector<double> fwd;  // forward samples in book order
  OptionChain k;
};

// One summarised expiry: its reply row and what the strike table needs.
struct ExpirySummary {
  // Points into the vector of books held by options(), which must outlive the summary and not grow
  // meanwhile.
  const ExpiryBook* book;
  double fwd;
  // In ascending order, at the same positions as the entries of pain.pain; strike_table reads both
  // with one index.
  std::vector<double> strikes;
  MaxPain pain;
  Json row;
};

Json rounded(double x, int digits) { return _r(Json(x), digits); }


// The book rows and the index price, each asked once, in that order.
std::pair<Json, double> read_deribit(const std::string& coin) {
  Json book;
  Json index;
  try {
    // A refused book request ends the attempt before the index is asked for.
    book = fernack::_get("get_book_summary_by_currency", {{"currency", coin}, {"kind", "option"}});
    index = fernack::_get("get_index_price", {{"index_name", common::ascii_lower(coin) + "_usd"}});
  } catch (const fernack::DataError& e) {
    // Callers catch this namespace's DataError with the same text; the fernack error stays nested
    // inside and can be reached with std::rethrow_if_nested.
    std::throw_with_nested(DataError(e.what()));
  }
  const double price = _num(common::get(index, "index_price"));
  if (!std::isfinite(price) || !(price > 0)) throw DataError("Deribit sent no " + coin + " index price.");
  return {std::move(book), price};
}

ContractFigures figures_of(const Json& row) {
  const double iv = _num(common::get(row, "mark_iv"));
  // A NaN fails the comparison too, so a missing, zero or negative IV all end as NaN and are
  // skipped by the IV averages and the skew search.
  return ContractFigures{_num(common::get(row, "open_interest")), _num(common::get(row, "volume")),
                         iv > 0 ? iv : kNaN};
}

// Live options grouped by expiry, in the order expiries first appear.
std::vector<ExpiryBook> scan_book(const Json& rows, double now) {
  std::vector<ExpiryBook> books;
  std::unordered_map<std::string, std::size_t> by_label;
  if (!rows.is_array()) return books;
  for (const Json& row : rows) {
    const Json& name = common::get(row, "instrument_name");
    const std::optional<fernack::OptionName> parsed =
        fernack::parse_name(name.is_string() ? name.get_ref<const std::string&>() : std::string());
    // An option expiring exactly now is already dropped.
    if (!parsed || parsed->expiry <= now) continue;
    // The map holds positions, not pointers, because push_back may move the books. For a new label
    // books.size() is the place the next line fills.
    auto [at, fresh] = by_label.try_emplace(parsed->label, books.size());
    if (fresh) books.push_back(ExpiryBook{parsed->label, parsed->expiry, {}, {}});
    ExpiryBook& book = books[at->second];
    const double u = _num(common::get(row, "underlying_price"));
    // A row without a usable underlying price gives no sample but still counts in the chain.
    if (std::isfinite(u) && u > 0) book.fwd.push_back(u);
    // Creates the strike with both sides empty on first sight. A second row for the same strike
    // and side replaces the earlier one.
    StrikeSides& sides = book.k[parsed->strike];
    (option_kind(parsed->side) == OptionKind::kCall ? sides.call : sides.put) = figures_of(row);
  }
  return books;
}

// The upper middle sample, or the index when there is none.
double forward_of(std::vector<double> samples, double index) {
  // The samples are taken by value, so sorting leaves the book's own order alone. For 100, 101,
  // 102, 103 the position is 4 / 2 = 2, giving 102.
  if (samples.empty()) return index;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

struct Sums {
  double call_oi = 0, put_oi = 0, call_vol = 0, put_vol = 0;
};

// Open interest adds NaN through; volume only where finite.
Sums sums_of(const OptionChain& chain) {
  // One contract with unknown open interest makes that side's sum NaN, and with it the ratio and
  // the dollar total, rather than a sum that is silently too small.
  Sums s;
  for (const auto& [k, sides] : chain) {
    if (sides.call) {
      s.call_oi += sides.call->oi;
      if (std::isfinite(sides.call->vol)) s.call_vol += sides.call->vol;
    }
    if (sides.put) {
      s.put_oi += sides.put->oi;
      if (std::isfinite(sides.put->vol)) s.put_vol += sides.put->vol;
    }
  }
  return s;
}

// The mean of the finite IVs at the strike nearest the forward (the lower one on a tie).
double atm_iv(const OptionChain& chain, double fwd) {
  const StrikeSides* atm = nullptr;
  double nearest = 0;
  for (const auto& [k, sides] : chain) {
    // The strict comparison keeps the earlier, lower strike when two are equally near.
    if (atm == nullptr || std::fabs(k - fwd) < nearest) {
      atm = &sides;
      nearest = std::fabs(k - fwd);
    }
  }
  if (atm == nullptr) return kNaN;
  double sum = 0;
  int n = 0;
  // The strike is settled before its IVs are looked at: if neither side has one the result is NaN,
  // and the next nearest strike is not tried.
  for (const std::optional<ContractFigures>& side : {atm->call, atm->put}) {
    if (side && std::isfinite(side->iv)) {
      sum += side->iv;
      ++n;
    }
  }
  return n == 0 ? kNaN : sum / n;
}

// 25-delta put IV minus 25-delta call IV, or null unless both were found.
Json skew25(const OptionChain& chain, double fwd, double t) {
  double c25 = kNaN, p25 = kNaN, bc = kFarDistance, bp = kFarDistance;
  for (const auto& [k, sides] : chain) {
    // Calls count only at or above the forward and puts at or below it. IVs are percent in the
    // book, so 50 goes to _delta as 0.5.
    if (sides.call && k >= fwd && std::isfinite(sides.call->iv)) {
      const double d = _delta(fwd, k, t, sides.call->iv / 100, OptionKind::kCall);
      if (std::isfinite(d) && std::fabs(d - kTargetDelta) < bc) {
        bc = std::fabs(d - kTargetDelta);
        c25 = sides.call->iv;
      }
    }
    if (sides.put && k <= fwd && std::isfinite(sides.put->iv)) {
      const double d = _delta(fwd, k, t, sides.put->iv / 100, OptionKind::kPut);
      // Put deltas are negative, so the distance to -0.25 is found by adding the target.
      if (std::isfinite(d) && std::fabs(d + kTargetDelta) < bp) {
        bp = std::fabs(d + kTargetDelta);
        p25 = sides.put->iv;
      }
    }
  }
  if (!std::isfinite(c25) || !std::isfinite(p25)) return nullptr;
  return rounded(p25 - c25, 2);
}

// Zero calls give null instead of a division by zero; a NaN on either side also ends as null. 150
// puts to 200 calls give 0.75.
Json ratio(double put, double call) { return call == 0 ? Json(nullptr) : rounded(put / call, 3); }

ExpirySummary summarise(const ExpiryBook& book, double index, double now) {
  ExpirySummary out{&book, forward_of(book.fwd, index), {}, {}, {}};
  // The floor keeps the delta's time positive just before expiry. Only the skew uses it; the
  // "days" figure shows the true time left.
  const double t = std::max((book.exp_ts - now) / kYear, kLeastTime / kYear);
  // Taken from the chain's own keys, which meets max_pain's demand that every strike be in the
  // chain.
  for (const auto& [k, sides] : book.k) out.strikes.push_back(k);
  const Sums s = sums_of(book.k);
  out.pain = max_pain(book.k, out.strikes);
  out.row = Json{{"expiry", book.label},
                 {"days", rounded((book.exp_ts - now) / kDay, 2)},
                 {"fwd", rounded(out.fwd, 2)},
                 {"atmIv", rounded(atm_iv(book.k, out.fwd), 2)},
                 {"skew25", skew25(book.k, out.fwd, t)},
                 {"callOi", rounded(s.call_oi, 2)},
                 {"putOi", rounded(s.put_oi, 2)},
                 {"pcrOi", ratio(s.put_oi, s.call_oi)},
                 {"callVol", rounded(s.call_vol, 2)},
                 {"putVol", rounded(s.put_vol, 2)},
                 {"pcrVol", ratio(s.put_vol, s.call_vol)},
                 {"maxPain", common::or_null(out.pain.best)},
                 {"oiUsd", rounded((s.call_oi + s.put_oi) * index, 0)}};
  return out;
}

// A null figure counts as 0, so an expiry with unknown call open interest competes with its put
// side alone.
double row_number(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// `pick` when it names an expiry; else the largest open interest within 45 days (or of
// all, when none is that near), the nearer expiry on a tie.
const ExpirySummary& choose(const std::vector<ExpirySummary>& summaries, const std::string& pick) {
  // A pick that matches no live label is no error; it falls through to the default.
  for (const ExpirySummary& s : summaries) {
    if (s.book->label == pick) return s;
  }
  // Works on the rounded row, so 45.004 days reads as 45.0 and still counts as near.
  const bool any_near = std::any_of(summaries.begin(), summaries.end(),
                                    [](const ExpirySummary& s) { return row_number(s.row["days"]) <= kDefaultWithin; });
  const ExpirySummary* best = nullptr;
  double most = 0;
  for (const ExpirySummary& s : summaries) {
    if (any_near && row_number(s.row["days"]) > kDefaultWithin) continue;
    const double total = row_number(s.row["callOi"]) + row_number(s.row["putOi"]);
    // A tie keeps the earlier entry, which is the nearer expiry only because the summaries arrive
    // sorted by expiry.
    if (best == nullptr || total > most) {
      best = &s;
      most = total;
    }
  }
  // Needs at least one summary, which options() ensures by refusing an empty book. When any_near
  // is set, at least one entry passes the filter above.
  return *best;
}

// The member pointer selects the figure; a side that is not listed reads as null, like a figure
// the book lacked.
Json figure_or_null(const std::optional<ContractFigures>& side, double ContractFigures::*field) {
  return rounded(side ? (*side).*field : kNaN, 2);
}

// The chosen expiry's strikes within [0.55 F, 1.6 F].
Json strike_table(const ExpirySummary& chosen, double index) {
  Json rows = Json::array();
  for (std::size_t i = 0; i < chosen.strikes.size(); ++i) {
    const double k = chosen.strikes[i];
    // Both ends belong to the band: a forward of 2000 keeps 1100 to 3200. Max pain was found over
    // all strikes and may lie outside the table.
    if (!(kBandLow * chosen.fwd <= k && k <= kBandHigh * chosen.fwd)) continue;
    const StrikeSides& sides = chosen.book->k.at(k);
    rows.push_back(Json{{"k", k},
                        {"callOi", figure_or_null(sides.call, &ContractFigures::oi)},
                        {"putOi", figure_or_null(sides.put, &ContractFigures::oi)},
                        {"callVol", figure_or_null(sides.call, &ContractFigures::vol)},
                        {"putVol", figure_or_null(sides.put, &ContractFigures::vol)},
                        {"callIv", figure_or_null(sides.call, &ContractFigures::iv)},
                        {"putIv", figure_or_null(sides.put, &ContractFigures::iv)},
                        {"pain", rounded(chosen.pain.pain[i].second * index, 0)}});
  }
  return rows;
}

}  // namespace

// The reply reference from choose() points into `summaries`, so the books and summaries stay alive
// until the reply is built.
Json options(const std::string& coin, const std::string& pick) {
  if (!fernack::has_options(coin)) throw DataError("Options are listed for BTC and ETH only (Deribit).");
  const auto [book_rows, index] = read_deribit(coin);
  // Read once, so the live filter, the days left and the reply's "ts" share one instant.
  const double now = common::now();
  const std::vector<ExpiryBook> books = scan_book(book_rows, now);
  if (books.empty()) throw DataError("Deribit has no live " + coin + " options.");
  std::vector<const ExpiryBook*> order;
  for (const ExpiryBook& b : books) order.push_back(&b);
  // Sorts pointers, leaving the books in place; equal expiries keep their book order.
  std::stable_sort(order.begin(), order.end(), [](const ExpiryBook* a, const ExpiryBook* b) { return a->exp_ts < b->exp_ts; });
  std::vector<ExpirySummary> summaries;
  summaries.reserve(order.size());
  Json expiries = Json::array();
  for (const ExpiryBook* b : order) {
    summaries.push_back(summarise(*b, index, now));
    // Copied, not moved, because choose() still reads the row in the summary.
    expiries.push_back(summaries.back().row);
  }
  const ExpirySummary& chosen = choose(summaries, pick);
  return Json{{"coin", coin},
              {"index", rounded(index, 2)},
              {"expiry", chosen.book->label},
              {"fwd", rounded(chosen.fwd, 2)},
              {"maxPain", common::or_null(chosen.pain.best)},
              {"expiries", std::move(expiries)},
              {"strikes", strike_table(chosen, index)},
              {"ts", common::to_int64(now).value_or(0)}};
}

}  // namespace zephrin
