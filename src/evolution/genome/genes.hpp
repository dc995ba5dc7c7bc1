// The gene catalog strategies are bred from: triggers, filters and stops with their
// parameter ranges, the blocks a user switches on, and the trigger display names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace marnix {

// "i": a whole number; "f": a decimal kept to two places.
enum class ParamKind { kWhole, kDecimal };

// A gene parameter's range, both bounds included.
struct GeneSpec {
  double lo;
  double hi;
  ParamKind kind;
};

struct GeneParam {
  std::string_view name;
  GeneSpec spec;
};

// Some texts call `block` the gene's "family" and `family` its "nature"; the fields are
// the same, in the same order.
struct TriggerGene {
  std::string_view type;
  std::string_view block;            // one of BLOCKS
  std::string_view family;           // "run" or "turn"
  std::span<const GeneParam> params; // in drawing order
  std::string_view need;             // "", or "session", "volume", "intraday" joined by "+"
};

struct FilterGene {
  std::string_view type;
  std::string_view block;
  std::span<const GeneParam> params;  // never empty
  std::string_view need;
};

struct StopGene {
  std::string_view type;
  std::span<const GeneParam> params;
};

namespace detail {
using K = ParamKind;
inline constexpr GeneParam EMA_CROSS[] = {{"fast", {5, 30, K::kWhole}}, {"slow", {20, 120, K::kWhole}}};
inline constexpr GeneParam PULLBACK[] = {
    {"ema", {20, 120, K::kWhole}}, {"rsi", {5, 14, K::kWhole}}, {"level", {25, 45, K::kWhole}}};
inline constexpr GeneParam RSI_CROSS[] = {{"n", {5, 21, K::kWhole}}, {"level", {20, 45, K::kWhole}}};
inline constexpr GeneParam MACD[] = {
    {"fast", {8, 16, K::kWhole}}, {"slow", {20, 34, K::kWhole}}, {"sig", {5, 12, K::kWhole}}};
inline constexpr GeneParam DONCHIAN[] = {{"n", {10, 60, K::kWhole}}};
inline constexpr GeneParam SQUEEZE[] = {{"n", {14, 30, K::kWhole}}, {"pct", {10, 30, K::kWhole}}};
inline constexpr GeneParam SUPERTREND[] = {{"p", {7, 20, K::kWhole}}, {"m", {1.5, 4.0, K::kDecimal}}};
inline constexpr GeneParam RENKO[] = {{"mult", {0.5, 2.5, K::kDecimal}}};
inline constexpr GeneParam ORB[] = {{"bars", {1, 6, K::kWhole}}};

inline constexpr GeneParam TREND[] = {{"n", {20, 200, K::kWhole}}};
inline constexpr GeneParam HTF[] = {{"n", {20, 100, K::kWhole}}};
inline constexpr GeneParam VOL_N[] = {{"n", {20, 100, K::kWhole}}};
inline constexpr GeneParam WINDOW[] = {{"start", {0, 1439, K::kWhole}}, {"len", {60, 360, K::kWhole}}};
inline constexpr GeneParam VOLUME[] = {{"min", {1.1, 2.5, K::kDecimal}}};
inline constexpr GeneParam RENKO_DIR[] = {{"mult", {0.5, 2.5, K::kDecimal}}};
inline constexpr GeneParam ST_DIR[] = {{"p", {7, 20, K::kWhole}}, {"m", {1.5, 4.0, K::kDecimal}}};
inline constexpr GeneParam RSI_ZONE[] = {{"n", {7, 21, K::kWhole}}, {"cap", {55, 80, K::kWhole}}};

inline constexpr GeneParam ATR_STOP[] = {{"k", {1.0, 3.0, K::kDecimal}}};
inline constexpr GeneParam SWING_STOP[] = {{"n", {3, 20, K::kWhole}}};
}  // namespace detail

// Catalog order is drawing order: the same seed breeds the same strategies only with it.
inline constexpr std::array<TriggerGene, 10> TRIGGERS = {{
    {"ema_cross", "Trend", "run", detail::EMA_CROSS, ""},
    {"pullback", "Momentum", "turn", detail::PULLBACK, ""},
    {"rsi_cross", "Momentum", "turn", detail::RSI_CROSS, ""},
    {"macd", "Momentum", "run", detail::MACD, ""},
    {"donchian", "Breakout", "run", detail::DONCHIAN, ""},
    {"squeeze", "Breakout", "run", detail::SQUEEZE, ""},
    {"supertrend", "Volatility", "run", detail::SUPERTREND, ""},
    {"renko", "Renko", "run", detail::RENKO, ""},
    {"vwap", "Session time", "turn", {}, "session+volume"},
    {"orb", "Breakout", "run", detail::ORB, "session"},
}};

inline constexpr std::array<FilterGene, 9> FILTERS = {{
    {"trend", "Trend", detail::TREND, ""},
    {"htf", "Higher TF", detail::HTF, ""},
    {"vol_up", "Volatility", detail::VOL_N, ""},
    {"vol_down", "Volatility", detail::VOL_N, ""},
    {"window", "Session time", detail::WINDOW, "intraday"},
    {"volume", "Volume", detail::VOLUME, "volume"},
    {"renko_dir", "Renko", detail::RENKO_DIR, ""},
    {"st_dir", "Volatility", detail::ST_DIR, ""},
    {"rsi_zone", "Momentum", detail::RSI_ZONE, ""},
}};

inline constexpr std::array<StopGene, 2> STOPS = {{
    {"atr", detail::ATR_STOP},
    {"swing", detail::SWING_STOP},
}};

// The range of an ATR stop's multiple `k`.
inline constexpr GeneSpec ATR_K = detail::ATR_STOP[0].spec;

inline constexpr std::array<std::string_view, 8> BLOCKS = {
    "Trend", "Momentum", "Breakout", "Renko", "Volatility", "Session time", "Volume", "Higher TF"};

struct TriggerName {
  std::string_view type;
  std::string_view name;
};

// `_NAMES`: the display name of each trigger type.
inline constexpr std::array<TriggerName, 10> TRIGGER_NAMES = {{
    {"ema_cross", "Trend Cross"},
    {"pullback", "Trend Pullback"},
    {"rsi_cross", "RSI Turn"},
    {"macd", "MACD Swing"},
    {"donchian", "Channel Breakout"},
    {"squeeze", "Squeeze Breakout"},
    {"supertrend", "Supertrend Flip"},
    {"renko", "Renko Turn"},
    {"vwap", "VWAP Reclaim"},
    {"orb", "Opening Range Break"},
}};

// The entry of a type; null when the catalog has none.
const TriggerGene* find_trigger(std::string_view type);
const FilterGene* find_filter(std::string_view type);
// The entry of a type; ValueError naming the type when the catalog has none.
const TriggerGene& trigger_gene(std::string_view type);
const FilterGene& filter_gene(std::string_view type);

// The display name of a trigger type; "Strategy" for a type without one.
std::string_view display_name(std::string_view type);

// What a gene's need asks of the candle data.
struct DataTraits {
  std::string_view segment;
  bool intraday = false;
  bool has_volume = false;
};

// Whether the data offers what `need` asks: "session" wants intraday bars of a session
// market, "volume" wants volume, "intraday" wants intraday bars; a word counts wherever it
// stands in the text, and the empty need is always met.
bool need_met(std::string_view need, const DataTraits& data);

}  // namespace marnix
