// Strike helpers and whole-chain figures: the at-the-money strike, bands, the strike step,
// the parity forward, PCR and max pain.
#include <algorithm>
#include <cmath>
#include <map>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"

// Function clones resolve through an ifunc that runs before a sanitizer's runtime is up
// (ThreadSanitizer binaries crash at start), so sanitized builds get the plain function.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define DUNMERE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DUNMERE_SANITIZED 1
#endif
#ifdef DUNMERE_SANITIZED
#define DUNMERE_WIDE_CLONES
#else
#define DUNMERE_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace dunmere {
namespace {

void same_length(std::size_t n, std::size_t m, const char* what) {
  if (n != m)
    throw common::ValueError(std::string("The ") + what + " list must be as long as the strikes.");
}

double or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// Adds one paying strike K's payout to the total at each settlement strike: the calls'
// c (at - K) above K, the puts' p (K - at) below it. The first form added
// c max(at-K, 0) + p max(K-at, 0); the term left out is a signed zero and a total is never
// -0, so the sums are the same bits. AVX2 where the machine has it: the same IEEE
// operations, wider.
DUNMERE_WIDE_CLONES void add_payouts(double* __restrict total, const double* __restrict at,
                                     std::size_t n, double K, double c, double p) {
  const double minus_p = -p;
  for (std::size_t s = 0; s < n; ++s) {
    const double d = at[s] - K;
    total[s] += (d > 0.0 ? c : minus_p) * d;
  }
}

}  // namespace

std::size_t atm_index(std::span<const double> strikes, double price) {
  if (strikes.empty()) throw common::ValueError("The chain has no strikes.");
  if (!std::isfinite(price)) throw common::ValueError("The price must be a finite number.");
  std::size_t best = 0;
  double best_gap = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < strikes.size(); ++i) {
    const double gap = std::fabs(strikes[i] - price);
    if (gap < best_gap) best = i, best_gap = gap;
  }
  return best;
}

std::vector<std::size_t> band_indices(std::span<const double> strikes, std::int64_t centre,
                                      std::optional<std::int64_t> each_side) {
  const auto n = static_cast<std::int64_t>(strikes.size());
  std::vector<std::size_t> out;
  if (n == 0) return out;
  std::int64_t lo = 0, hi = n - 1;
  if (each_side) {
    const std::int64_t c = std::clamp<std::int64_t>(centre, 0, n - 1);
    const std::int64_t w = std::clamp<std::int64_t>(*each_side, 0, n);
    lo = std::max<std::int64_t>(0, c - w);
    hi = std::min<std::int64_t>(n - 1, c + w);
  }
  for (std::int64_t i = lo; i <= hi; ++i) out.push_back(static_cast<std::size_t>(i));
  return out;
}

double strike_step(std::span<const double> strikes) {
  std::vector<double> sorted;
  for (double k : strikes)
    if (std::isfinite(k)) sorted.push_back(k);
  std::sort(sorted.begin(), sorted.end());
  // Spacings counted at a cent's resolution, so 49.999999 and 50 are one step.
  std::map<long long, int> counts;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const double gap = sorted[i] - sorted[i - 1];
    if (gap > 0.0 && gap < 1e15) ++counts[std::llround(gap * 100.0)];
  }
  long long best = 0;
  int best_count = 0;
  for (const auto& [gap, count] : counts)
    if (count > best_count) best = gap, best_count = count;
  return static_cast<double>(best) / 100.0;
}

double synthetic_forward(std::span<const double> strikes, std::span<const double> ce_ltp,
                         std::span<const double> pe_ltp, double spot, double T, double r) {
  same_length(strikes.size(), ce_ltp.size(), "call price");
  same_length(strikes.size(), pe_ltp.size(), "put price");
  const double carry = std::exp(r * std::max(T, 0.0));
  if (!std::isfinite(spot)) throw common::ValueError("The spot must be a finite number.");
  // Parity forwards of the five strikes nearest spot with both prices; their median.
  std::vector<std::pair<double, double>> near;  // (distance to spot, forward)
  for (std::size_t i = 0; i < strikes.size(); ++i) {
    const double c = ce_ltp[i], p = pe_ltp[i];
    if (std::isfinite(strikes[i]) && c > 0.0 && p > 0.0 && std::isfinite(c) && std::isfinite(p))
      near.emplace_back(std::fabs(strikes[i] - spot), strikes[i] + (c - p) * carry);
  }
  if (near.empty()) return spot * carry;
  std::sort(near.begin(), near.end());
  const std::size_t m = std::min<std::size_t>(5, near.size());
  std::vector<double> fwd;
  for (std::size_t i = 0; i < m; ++i) fwd.push_back(near[i].second);
  std::sort(fwd.begin(), fwd.end());
  return m % 2 ? fwd[m / 2] : 0.5 * (fwd[m / 2 - 1] + fwd[m / 2]);
}

std::optional<double> pcr(double put_oi, double call_oi) {
  if (!std::isfinite(put_oi) || !std::isfinite(call_oi) || call_oi == 0.0) return std::nullopt;
  return put_oi / call_oi;
}

std::vector<double> pain_curve(std::span<const double> strikes, std::span<const double> ce_oi,
                               std::span<const double> pe_oi) {
  same_length(strikes.size(), ce_oi.size(), "call OI");
  same_length(strikes.size(), pe_oi.size(), "put OI");
  const std::size_t n = strikes.size();
  // The strikes that pay, in chain order, with their OI already read as 0 where unusable.
  std::vector<double> paying, calls, puts;
  paying.reserve(n), calls.reserve(n), puts.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (!std::isfinite(strikes[k])) continue;
    paying.push_back(strikes[k]);
    calls.push_back(or_zero(ce_oi[k]));
    puts.push_back(or_zero(pe_oi[k]));
  }
  // Paying strike outermost, settlement strike innermost: every settlement's total still
  // adds its terms in chain order, and the inner loop runs several settlements at once.
  std::vector<double> pain(n, 0.0);
  for (std::size_t k = 0; k < paying.size(); ++k)
    add_payouts(pain.data(), strikes.data(), n, paying[k], calls[k], puts[k]);
  for (std::size_t s = 0; s < n; ++s)
    if (!std::isfinite(strikes[s])) pain[s] = std::numeric_limits<double>::quiet_NaN();
  return pain;
}

std::optional<double> max_pain(std::span<const double> strikes, std::span<const double> ce_oi,
                               std::span<const double> pe_oi) {
  const auto pain = pain_curve(strikes, ce_oi, pe_oi);
  std::optional<double> best;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < pain.size(); ++i)
    if (pain[i] < least) least = pain[i], best = strikes[i];
  return best;
}

std::vector<double> sum_lines(std::span<const std::vector<double>> lines) {
  if (lines.empty()) return {};
  const std::size_t n = lines.front().size();
  for (const auto& line : lines)
    if (line.size() != n) throw common::ValueError("Lines to add must be equally long.");
  std::vector<double> out(n, std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < n; ++i)
    for (const auto& line : lines)
      if (std::isfinite(line[i])) out[i] = (std::isnan(out[i]) ? 0.0 : out[i]) + line[i];
  return out;
}

}  // namespace dunmere
