// The writers' book: OI that rises is taken as written at that premium, OI that falls as
// bought back at that premium; OI open at the first reading is older than today.
#include <algorithm>
#include <cmath>

#include "option_engines/gorvast/gorvast.hpp"

namespace gorvast {

namespace {

// Mean absolute change to standard deviation for normal noise, to four decimals.
constexpr double kNoiseScale = 1.2533;
// Open adds below this are nothing left open.
constexpr double kNothingOpen = 1e-09;

}  // namespace

std::string_view side_key(dunmere::OptionType type) { return type == dunmere::OptionType::kCall ? "ce" : "pe"; }

bool Book::accepts(std::optional<double> oi_now, std::optional<double> ltp_now) {
  return oi_now && ltp_now && !(*ltp_now <= 0.0);
}

bool Book::buys_back(std::optional<double> oi_now, std::optional<double> ltp_now) const {
  return accepts(oi_now, ltp_now) && oi && *oi_now < *oi && open > 0.0;
}

std::optional<double> Book::avg() const {
  if (open > 0.0) return cost / open;
  return std::nullopt;
}

double Book::unrealised(double lot) const {
  const std::optional<double> a = avg();
  if (!a || !ltp) return 0.0;
  return (*a - *ltp) * open * lot;
}

bool Book::meaningful() const { return real && open > 0.0 && oi && open >= MEANINGFUL * *oi; }

// Runs from the BUILD_MIN-th change on until it passes once; only a rise counts.
void Book::build_up_test(double oi_now) {
  if (real || steps < BUILD_MIN) return;
  const double noise = kNoiseScale * abs_sum / static_cast<double>(steps);
  real = noise > 0.0 && (oi_now - *first_oi) >= BUILD_Z * noise * std::sqrt(static_cast<double>(steps));
}

// Adds are priced at this premium; a fall buys back today's adds at the average entry
// first, the rest closes older positions. Returns the contracts bought back.
double Book::book_change(double change, double ltp_now, double lot, std::optional<double> avg_before) {
  double bought = 0.0;
  if (change > 0.0) {
    open += change;
    cost += change * ltp_now;
  } else if (change < 0.0) {
    bought = std::min(-change, open);
    if (bought > 0.0 && avg_before) {
      realised += (*avg_before - ltp_now) * bought * lot;
      cost -= *avg_before * bought;
      open -= bought;
    }
    older += -change - bought;
  }
  if (open < kNothingOpen) {
    open = 0.0;
    cost = 0.0;
  }
  peak = std::max(peak, open);
  return bought;
}

void Book::track_run(std::int64_t ts, bool dropping, double back) {
  if (dropping) {
    if (run == 0) {
      first_drop = ts;
      run_back = 0.0;
    }
    run += 1;
    run_back += back;
  } else {
    run = 0;
    first_drop.reset();
    run_back = 0.0;
  }
}

void Book::update(std::int64_t ts, std::optional<double> oi_now, std::optional<double> ltp_now, double lot,
                  std::optional<double> delta) {
  if (!accepts(oi_now, ltp_now)) return;
  if (!oi) {
    oi = oi_now;
    ltp = ltp_now;
    first_oi = oi_now;
    return;
  }
  const double change = *oi_now - *oi;
  steps += 1;
  abs_sum += std::fabs(change);
  build_up_test(*oi_now);

  const std::optional<double> avg_before = avg();
  const double open_before = open;
  const double bought = book_change(change, *ltp_now, lot, avg_before);

  // Compared with the previous accepted reading, still held in oi and ltp.
  const bool dropping = change < 0.0 && -change >= COVER_DROP * *oi && real && open_before >= MEANINGFUL * *oi &&
                        *ltp_now > *ltp;
  const double back = delta ? bought * std::fabs(*delta) * lot : 0.0;
  if (cover) delta_back += back;
  track_run(ts, dropping, back);
  if (!cover && run >= COVER_RUN && avg_before && *ltp_now > *avg_before * COVER_UNDER) {
    cover = first_drop;
    delta_back += run_back;
  }
  oi = oi_now;
  ltp = ltp_now;
}

}  // namespace gorvast
