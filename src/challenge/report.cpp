/*
 * Turns a replay's closed trades and marks into coaching sentences. The section functions share
 * one notes vector that _report hands from one to the next, and each only appends to it, so the
 * order of the calls is the order of the lines. The inr flag shifts both the marks' days and the
 * trades' hours. An unreadable value throws, and then no notes come back.
 */
#include "challenge/report.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"

namespace kestrov {

using common::Json;

namespace {

constexpr std::size_t kNearLimitDays = 3;

// "05 Mar": the UTC calendar date of a day number.
std::string day_label(std::int64_t day) {
  constexpr std::int64_t kFirst = -719162;  // 0001-01-01
  constexpr std::int64_t kLast = 2932896;   // 9999-12-31
  // Checked only for a day about to be listed, so a mark with a far-off day and a wide gap raises
  // nothing here.
  if (day < kFirst || day > kLast) throw common::ValueError("A mark's day lies outside the years 1 to 9999.");
  const common::CivilDate date = common::civil_date(day);
  return fmt::format("{:02d} {}", date.day, common::month_abbr(date.month));
}

// The smallest gap between equity and the daily floor per day, as a share of the size.
void near_limit(std::span<const Held> marks, double size, bool inr, std::vector<std::string>& notes) {
  std::map<std::int64_t, double> by_day;
  for (const Held& m : marks) {
    const Json& floor = common::get(*m.rec, "dayFloor");
    // Skipped before equity and t are read, so a mark without a floor may lack both.
    if (floor.is_null()) continue;
    const double equity = read_number(required(*m.rec, "equity", m.record), {m.record, "equity"});
    const double gap = (equity - read_number(floor, {m.record, "dayFloor"})) / size;
    const double t = read_number(required(*m.rec, "t", m.record), {m.record, "t"});
    const std::optional<std::int64_t> day = day_key(t, inr);
    if (!day) throw common::ValueError(fmt::format("Ledger record {}: \"t\" lies too far from 1970 to have a trading day.", m.record));
    // 9.0 stands for no gap yet. It is far above the 0.01 limit below, so a day whose true gap is
    // larger is still left out.
    const auto [it, fresh] = by_day.try_emplace(*day, 9.0);
    if (gap < it->second) it->second = gap;
  }
  std::size_t listed = 0;
  for (const auto& [day, gap] : by_day) {
    if (listed == kNearLimitDays) break;
    // The map runs in date order, so the earliest three days win. Equity 965 over a floor of 958
    // on a size of 1000 gives 0.007, printed as 0.7%. A day that once fell below its floor has a
    // negative minimum and is dropped.
    if (!(gap >= 0 && gap < 0.01)) continue;
    notes.push_back(fmt::format("{}: you came within {:.1f}% of the daily loss limit.", day_label(day), gap * 100));
    ++listed;
  }
}

// The hour of the day on the account's clock of a trade's opening second.
int open_hour(const ClosedTrade& t, bool inr) {
  const std::optional<std::int64_t> second = t.open_time ? common::to_int64(*t.open_time) : std::nullopt;
  // The 2^62 bound leaves room to add the offset without overflow.
  if (!second || std::llabs(*second) > (std::int64_t{1} << 62)) {
    throw common::ValueError("Trade " + common::py_str(t.id) + ": the time of its open cannot be read as a number.");
  }
  const std::int64_t local = *second + (inr ? static_cast<std::int64_t>(INR_OFFSET) : 0);
  // floor_mod keeps times before 1970 within 0 to 86399: a local second of -1 becomes 86399, hour
  // 23.
  return static_cast<int>(common::floor_mod(local, std::int64_t{86400}) / 3600);
}

// The average loss of the losing trades among `nets`, 0 when none lost.
double average_loss(const std::vector<double>& nets) {
  double lost = 0.0;
  std::size_t count = 0;
  for (double net : nets) {
    if (net < 0) {
      lost += -net;
      ++count;
    }
  }
  return lost / static_cast<double>(std::max<std::size_t>(count, 1));
}

void late_losses(std::span<const ClosedTrade> trades, bool inr, std::vector<std::string>& notes) {
  std::vector<double> late;
  std::vector<double> early;
  // Reads every trade's time before the counts are tested, so one unreadable time fails the report
  // even with few trades.
  for (const ClosedTrade& t : trades) (open_hour(t, inr) >= 14 ? late : early).push_back(t.net);
  if (late.size() < 5 || early.size() < 5) return;
  const double la = average_loss(late);
  const double ea = average_loss(early);
  // ea > 0 keeps the ratio from dividing by zero when no early trade lost.
  if (ea > 0 && la > 1.5 * ea) {
    notes.push_back(fmt::format("Losing trades opened after 14:00 lose {:.1f} times as much as earlier ones ({} trades).",
                                la / ea, late.size()));
  }
}

void oversized(std::span<const ClosedTrade> trades, const ChallengePlan& plan, std::vector<std::string>& notes) {
  std::size_t big = 0;
  double largest = 0.0;
  for (const ClosedTrade& t : trades) {
    if (!t.risk_pct || *t.risk_pct == 0.0 || !(*t.risk_pct > plan.risk_warn)) continue;
    largest = big == 0 ? *t.risk_pct : std::max(largest, *t.risk_pct);
    ++big;
  }
  if (big == 0) return;
  notes.push_back(fmt::format("{} trades risked more than {:.0f}% of the account (largest {:.1f}%).", big,
                              plan.risk_warn * 100, largest * 100));
}

void missing_stops(std::span<const ClosedTrade> trades, std::vector<std::string>& notes) {
  // An unset risk_pct stands for a missing stop; a risk of 0.0 is a value and does not count.
  const auto no_sl = std::count_if(trades.begin(), trades.end(), [](const ClosedTrade& t) { return !t.risk_pct; });
  if (no_sl != 0) notes.push_back(fmt::format("{} trades had no stop loss.", no_sl));
}

void losing_run(std::span<const ClosedTrade> trades, std::vector<std::string>& notes) {
  std::size_t streak = 0;
  std::size_t best = 0;
  for (const ClosedTrade& t : trades) {
    // A net of exactly 0 ends the run, and trades count in the order given.
    streak = t.net < 0 ? streak + 1 : 0;
    best = std::max(best, streak);
  }
  if (best >= 4) {
    notes.push_back(fmt::format("Your longest losing run was {} trades - stop for the day after 3 losses in a row.", best));
  }
}

}  // namespace

std::vector<std::string> _report(std::span<const ClosedTrade> trades, std::span<const Held> marks,
                                 const ChallengePlan& plan, double size, bool inr) {
  std::vector<std::string> notes;
  near_limit(marks, size, inr, notes);
  late_losses(trades, inr, notes);
  oversized(trades, plan, notes);
  missing_stops(trades, notes);
  losing_run(trades, notes);
  return notes;
}

}  // namespace kestrov
