// Option math for the option workbench: Black-76 prices and Greeks, implied volatility,
// a Brent root finder, the India session clock, strike helpers, chain scores and payoffs.
//
// Conventions: Black-76 on the forward with continuous discounting exp(-rT); T in years
// (ACT/365 on seconds); theta per calendar day; vega per volatility point (0.01 sigma);
// cp is +1 for a call and -1 for a put. Columns are vectors of doubles with NaN for null.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value/json.hpp"

namespace dunmere {

// ---------------------------------------------------------------------------------------
// Session clock (India: fixed +05:30, no daylight saving, no time-zone database).

struct FixedOffset {
  int seconds;  // offset east of UTC
  std::string_view name;
};

inline constexpr FixedOffset IST{19800, "IST"};

// Session open as (hour, minute), compared as a pair; the close, settlement time of day.
inline constexpr std::pair<int, int> MARKET_OPEN{9, 15};
inline constexpr std::pair<int, int> MARKET_CLOSE{15, 30};

// Epoch seconds of the 15:30 IST settlement of an ISO expiry date ("YYYY-MM-DD", a longer
// ISO date-time text is read by its first ten characters). Bad text: ValueError.
double expiry_timestamp(std::string_view expiry);

// Years (ACT/365 on seconds) from `ts` to the expiry's settlement; 0 or below once past.
double year_fraction(std::string_view expiry, double ts);

// True while the session (09:15 to 15:30 IST, Monday to Friday) is open at `ts`.
// Exchange holidays are not known here. NaN gives false.
bool market_open(double ts);

// ---------------------------------------------------------------------------------------
// Calls and puts.

// The right a contract gives; its value is Black-76's sign cp.
enum class OptionType : int { kCall = 1, kPut = -1 };

// +1 for a call, -1 for a put.
inline constexpr int sign(OptionType type) { return static_cast<int>(type); }

// "CE" or "PE", as chains and replies name the sides.
inline constexpr std::string_view side_name(OptionType type) {
  return type == OptionType::kCall ? "CE" : "PE";
}

// "CE" or "PE" in any case; other text: ValueError.
OptionType option_type(std::string_view side);

// ---------------------------------------------------------------------------------------
// Black-76.

double norm_cdf(double x);
double norm_pdf(double x);

struct Greeks {
  double price;
  double delta;
  double gamma;
  double theta;  // per calendar day
  double vega;   // per volatility point
};

// T <= 0, sigma <= 0, F <= 0 or K <= 0 give the discounted intrinsic value with its step
// delta, zero gamma, theta and vega; never NaN for finite inputs.
Greeks b76(double F, double K, double T, double r, double sigma, OptionType type);

// Price only (the same number as b76(...).price).
double b76_price(double F, double K, double T, double r, double sigma, OptionType type);

// Black-76 volatility of a price, or nullopt when none exists: T <= 0, a price outside the
// no-arbitrage bounds, non-finite input or a failed solve. Never throws.
std::optional<double> implied_vol(double price, double F, double K, double T, double r,
                                  OptionType type);

// Brent-Dekker root of f in [lo, hi]; needs f(lo) * f(hi) <= 0 (else ValueError, as for a
// NaN value of f). Stops when the bracket is below `tol` or after `max_iter` steps.
double brent(const std::function<double(double)>& f, double lo, double hi, double tol = 1e-6,
             int max_iter = 200);

// ---------------------------------------------------------------------------------------
// Strikes and chain totals.

// Index of the strike nearest `price`; a tie goes to the lower strike. Empty strikes or a
// non-finite price: ValueError.
std::size_t atm_index(std::span<const double> strikes, double price);

// Indices within `each_side` places of `centre`, ascending, cut at the chain's ends; the
// centre is clamped into the chain. nullopt width gives every index. Empty strikes: empty.
std::vector<std::size_t> band_indices(std::span<const double> strikes, std::int64_t centre,
                                      std::optional<std::int64_t> each_side);

// The most common positive spacing of the strikes (the smaller on a tie); 0 when it
// cannot tell (fewer than two distinct finite strikes).
double strike_step(std::span<const double> strikes);

// Forward from put-call parity, F = K + (C - P) e^{rT}, the median over the strikes nearest
// spot where both prices are positive; spot e^{rT} when no strike has both.
double synthetic_forward(std::span<const double> strikes, std::span<const double> ce_ltp,
                         std::span<const double> pe_ltp, double spot, double T, double r);

// Put OI over call OI; nullopt for a call total of 0 or non-finite input.
std::optional<double> pcr(double put_oi, double call_oi);

// Total writers' payout at each strike as settlement: sum of ce_oi*max(s-K,0)+pe_oi*max(K-s,0).
// NaN OI counts as 0. Mismatched lengths: ValueError.
std::vector<double> pain_curve(std::span<const double> strikes, std::span<const double> ce_oi,
                               std::span<const double> pe_oi);

// The strike of least pain (the lower on a tie); nullopt for an empty chain.
std::optional<double> max_pain(std::span<const double> strikes, std::span<const double> ce_oi,
                               std::span<const double> pe_oi);

// One total per position of equally long lines; NaN entries count as 0, a position where
// every line is NaN stays NaN. No lines: empty. Unequal lengths: ValueError.
std::vector<double> sum_lines(std::span<const std::vector<double>> lines);

// ---------------------------------------------------------------------------------------
// Straddle, expected move, break-even and reach.

// Expected move = EM_FACTOR x ATM straddle (the usual 0.85 rule of thumb).
inline constexpr double EM_FACTOR = 0.85;

// ce + pe; nullopt when a leg is missing, non-finite or not above 0.
std::optional<double> straddle(std::optional<double> ce, std::optional<double> pe);
std::optional<double> expected_move(std::optional<double> straddle);

// Underlying level at expiry where the option pays back its premium: K + p (CE), K - p (PE).
double breakeven(OptionType type, double strike, double premium);

// Distance from the underlying to the break-even in expected moves (0 when already past
// it); NaN when the move is not above 0.
double reach(OptionType type, double strike, double premium, double under,
             double expected_move);

// ---------------------------------------------------------------------------------------
// Buildup, OI and PCR reads.

inline constexpr std::array<std::string_view, 5> BUILDUP_CLASSES{
    "Long Buildup", "Short Buildup", "Short Covering", "Long Unwinding", "Neutral"};

// Premium change below this (absolute) counts as flat when no threshold is given.
inline constexpr double DEFAULT_EPS_P = 0.05;

// Price up + OI up: Long Buildup; down + up: Short Buildup; up + down: Short Covering;
// down + down: Long Unwinding; a flat premium, no OI change or NaN: Neutral.
std::string_view buildup(double premium_change, double oi_change,
                         std::optional<double> eps_p = std::nullopt);

// Reading of a volume burst against the OI change in percent (|change| <= flat is flat).
std::string_view volume_oi_read(double volume_ratio, double oi_change_pct, double flat = 0.3);

// (put change - call change) / (|put change| + |call change|) x 100, in [-100, 100];
// 0 when both are 0, NaN for non-finite input. Positive reads bullish (puts written).
double oi_sentiment(double call_oi_change, double put_oi_change);

struct PcrBand {
  double upper;  // the band holds PCR values below this bound
  std::string_view label;
  std::string_view tone;
};

inline constexpr std::array<PcrBand, 5> DEFAULT_PCR_BANDS{{
    {0.7, "Bearish", "bear"},
    {0.9, "Mildly bearish", "bear"},
    {1.1, "Neutral", "neutral"},
    {1.3, "Mildly bullish", "bull"},
    {std::numeric_limits<double>::infinity(), "Bullish", "bull"},
}};

// The label of the band holding `pcr`; nullopt for a missing or non-finite PCR.
std::optional<std::string_view> pcr_band(std::optional<double> pcr);

// Rows [upper, label, tone] (upper as the number, infinity included).
common::Json pcr_bands_json();

// ---------------------------------------------------------------------------------------
// Option score (a buyer's view, 0 to 100).

struct ScoreWeight {
  std::string_view name;
  double weight;
};

// Points each part can earn; they add up to 100.
inline constexpr std::array<ScoreWeight, 7> SCORE_WEIGHTS{{
    {"delta", 20.0},
    {"iv", 15.0},
    {"theta", 15.0},
    {"liquidity", 15.0},
    {"trend", 15.0},
    {"reach", 10.0},
    {"buildup", 10.0},
}};

common::Json score_weights_json();

// Ranks in [0, 1] by position among the finite values (ties share their mean rank; one
// value ranks 0.5); NaN ranks 0. Empty: empty.
std::vector<double> rank01(std::span<const double> values);

struct ScoreResult {
  double score;        // 0 to 100, one decimal
  common::Json parts;  // ordered record: part name -> points earned
};

// Missing delta, IV, ATM IV or theta score their part at the midpoint. `liquidity` in
// [0, 1]; `trend` in [-1, 1] (positive favours calls); `buildup` one of BUILDUP_CLASSES.
ScoreResult option_score(OptionType type, double premium, std::optional<double> delta,
                         std::optional<double> iv, std::optional<double> atm_iv,
                         std::optional<double> theta, double liquidity, double trend,
                         std::string_view buildup, double reach);

// ---------------------------------------------------------------------------------------
// OI-change signals and writing zones.

struct SideColumns {
  std::vector<double> ce;
  std::vector<double> pe;
};

struct OiSignal {
  double strike;
  OptionType side;
  std::string cls;   // one of BUILDUP_CLASSES other than "Neutral"
  bool cluster;
  double oi_change;
  double premium_change;
};

// Contracts whose |OI change| reaches the size_pct percentile of the chain's non-zero
// changes, classed by buildup; a signal is clustered when at least cluster_min signals of
// its side and class lie within cluster_span strike places. Ordered by |OI change|, largest
// first. Lengths must match the strikes (else ValueError).
std::vector<OiSignal> smart_oi(std::span<const double> strikes, const SideColumns& oi_change,
                               const SideColumns& premium_change, double size_pct = 80.0,
                               int cluster_span = 2, int cluster_min = 2);

struct WritingZones {
  std::string dominant;  // "CE writing", "PE writing" or "Balanced"
  std::optional<double> support;     // PE strike with the most writing
  std::optional<double> resistance;  // CE strike with the most writing
  double ce_written;
  double pe_written;
};

WritingZones writing_zones(std::span<const OiSignal> signals);

common::Json to_json(const OiSignal& s);
common::Json to_json(const WritingZones& z);
// Reads the records smart_oi gives (keys strike, side, class, cluster, oiChg, premChg).
std::vector<OiSignal> signals_from_json(const common::Json& list);

// ---------------------------------------------------------------------------------------
// Vega, delta bands, gamma exposure, volatility history, skew.

using ContractKey = std::pair<double, OptionType>;
using IvMap = std::map<ContractKey, double>;

struct BandQuote {
  double strike;
  OptionType side;
  double ltp;        // NaN when none
  double oi;
  bool fresh;
  double iv;  // NaN when none
};

// (calls' vega, puts' vega) of the band in rupees per volatility point. Each contract's IV
// is its own, else solved from its price. mode "oi": vega x oi x lot; "plain": vega per
// unit, summed; "otm": like "oi" over out-of-the-money contracts only (calls above the
// centre, puts below it, the centre strike on both sides).
std::pair<double, double> vega_lines(std::span<const BandQuote> quotes, double F, double T,
                                     double r, std::span<const double> band_strikes,
                                     double centre, double lot = 1.0,
                                     std::string_view mode = "oi");

// (calls' change, puts' change): weighted vega x (current IV - start IV) in points, the
// value moved by the IV change since the start, over contracts with both IVs.
std::pair<double, double> vega_change(std::span<const BandQuote> quotes, const IvMap& start_iv,
                                      double F, double T, double r,
                                      std::span<const double> band_strikes, double centre,
                                      double lot = 1.0, std::string_view mode = "otm");

// (call strikes with lo <= delta <= hi, put strikes with lo <= |delta| <= hi), ascending.
std::pair<std::vector<double>, std::vector<double>> delta_band(
    std::span<const double> strikes, std::span<const double> ce_delta,
    std::span<const double> pe_delta, double lo, double hi);

// Sum of the vegas of the chosen strikes (NaN vegas and unknown strikes count 0).
double vega_of(std::span<const double> strikes, std::span<const double> vegas,
               std::span<const double> chosen);

// Each chosen strike moved by the at-the-money shift (in strike places) from the first
// chain to the last one; strikes without a counterpart are dropped. Ascending, unique.
std::vector<double> move_band(std::span<const double> first_strikes, std::int64_t first_atm,
                              std::span<const double> last_strikes, std::int64_t last_atm,
                              std::span<const double> chosen);

inline constexpr std::string_view GEX_UNIT = "Rs crore per 1% move";

struct GexResult {
  std::vector<double> net;  // ce - pe per strike
  std::vector<double> abs;  // ce + pe
  std::vector<double> ce;
  std::vector<double> pe;
  double net_total;
  double abs_total;
  std::optional<double> call_wall;
  std::optional<double> put_wall;
  std::optional<double> flip;
};

// Exposure per strike = gamma x OI x lot x spot^2 x 0.01 / 1e7 (Rs crore per 1% move).
// NaN OI counts 0; a NaN gamma gives NaN for that side. Walls: strikes of the largest call
// and put exposure. Flip: where the running net total, walked up the strikes, changes sign,
// interpolated between strikes; nullopt when it never does. Lengths must match.
GexResult gex(std::span<const double> strikes, std::span<const double> ce_oi,
              std::span<const double> pe_oi, std::span<const double> ce_gamma,
              std::span<const double> pe_gamma, double lot, double spot);

common::Json to_json(const GexResult& g);

// Annualised (sqrt 252) sample deviation of the last `window` log returns; nullopt when
// fewer than window + 1 positive closes.
std::optional<double> historical_vol(std::span<const double> closes, int window);

// Percent (0 to 100) of the finite history below `value`, ties counted half; nullopt for
// an empty history or non-finite value.
std::optional<double> iv_percentile(std::span<const double> history, double value);

// 25-delta risk reversal in volatility points: IV of the put nearest delta -0.25 minus the
// IV of the call nearest +0.25; nullopt when either side has no usable contract.
std::optional<double> skew_25d(std::span<const double> ce_delta, std::span<const double> ce_iv,
                               std::span<const double> pe_delta, std::span<const double> pe_iv);

// ---------------------------------------------------------------------------------------
// Strategies and payoffs.

inline constexpr int MAX_LEGS = 8;

struct TemplateLeg {
  double side;  // > 0 buys
  std::string_view typ;
  int offset;  // strike places from the ATM strike
  int lots;
  int slot;  // expiry index from the shown one
};

struct StrategyTemplate {
  std::string_view name;
  std::string_view group;
  std::vector<TemplateLeg> legs;
};

const std::vector<StrategyTemplate>& TEMPLATES();
// Ordered record name -> {group, legs: [[side, typ, offset, lots, slot], ...]}.
common::Json templates_json();

struct Leg {
  OptionType type;
  double strike;
  int side;    // +1 buy, -1 sell
  double qty;  // units already multiplied by the lot count
  std::string expiry;
  double premium;
  std::optional<double> ltp;
  double iv;
};

// Reads StrategyLeg records; a leg without a finite strike or a known type: ValueError.
std::vector<Leg> legs_from_json(const common::Json& legs);

// P&L at settlement, one per price: sum side x qty x lot x (intrinsic - premium).
std::vector<double> payoff_at_expiry(std::span<const double> prices, std::span<const Leg> legs,
                                     double lot);

// P&L at time t: legs still open are valued by Black-76 on the price with IV + iv_shift;
// expired legs (t at or past settlement) and non-positive prices at intrinsic.
std::vector<double> payoff_at(std::span<const double> prices, std::span<const Leg> legs,
                              double lot, double t, double rate, double iv_shift);

// `count` evenly spaced prices covering the spot and the strikes with a margin; count < 2
// or a non-finite spot: ValueError.
std::vector<double> price_grid(double spot, std::span<const double> strikes, int count = 400);

// Prices where pnl crosses or touches zero, interpolated linearly. Lengths must match.
std::vector<double> breakevens(std::span<const double> prices, std::span<const double> pnl);

// Lognormal chance (forward F, volatility sigma, t years) that the settlement lands where
// pnl > 0; nullopt for sigma or t not above 0, or no usable grid.
std::optional<double> probability_of_profit(std::span<const double> grid,
                                            std::span<const double> pnl, double forward,
                                            double sigma, double t);

// Ordered record grid, expiry, breakevens, targetBreakevens, expiryTs, targetTs,
// maxProfit, maxLoss (null when unbounded), net, greeks, atSpot.
common::Json payoff_summary(std::span<const Leg> legs, double lot, double spot, double ts,
                            double rate, double iv_shift = 0.0, double days = 0.0,
                            int points = 500);

}  // namespace dunmere
