// marnix's candle data set and the judge of one genome on generated candles and genes: a
// sentence (ValueError) is a fine answer; a crash, undefined behaviour or any other
// exception is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "evolution/marnix.hpp"
#include "fuzz_input.hpp"

namespace {

using common::Json;

// Draws a segment, a timeframe, a genome and candles from the input and runs them through marnix's
// whole chain: data set, entry signals, simulated trades, statistics, fitness. Each stage feeds
// the next, so a ValueError in one ends the input there and the later stages do not run. Results
// are dropped, because only a crash or another exception counts. The index range in judge is
// written out by hand and has to follow this list's length.
constexpr const char* kSegments[] = {"india-index", "india-fno", "world", "crypto", "mt5", "other"};
constexpr const char* kTriggers[] = {"ema_cross",  "pullback", "rsi_cross", "macd", "donchian", "squeeze",
                                     "supertrend", "renko",    "vwap",      "orb",  "none"};
constexpr const char* kFilters[] = {"trend",  "htf",       "vol_up", "vol_down", "window",
                                    "volume", "renko_dir", "st_dir", "rsi_zone", "none"};
constexpr const char* kParams[] = {"fast", "slow", "ema",  "rsi",   "level", "n",   "sig", "pct", "p",
                                   "m",    "mult", "bars", "start", "len",   "min", "cap", "k"};

// The plain half lies in 1 to 60, so zero and negative values can come only from edge_number.
Json small_or_edge(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? Json(in.ConsumeIntegralInRange<std::int64_t>(1, 60)) : fuzz_input::edge_number(in);
}

// types must not be empty, or size() - 1 would wrap round to a huge index.
Json gene(FuzzedDataProvider& in, std::span<const char* const> types) {
  Json g{{"type", types[in.ConsumeIntegralInRange<std::size_t>(0, types.size() - 1)]}};
  for (const char* key : kParams) {
    // A draw of 0 leaves the key out and 1, 2 or 3 sets it, so about one key in four is missing.
    // Keys are not matched to the type, so a gene can lack one it needs or carry one it has no use
    // for.
    if (in.ConsumeIntegralInRange<int>(0, 3) != 0) g[key] = small_or_edge(in);
  }
  return g;
}

Json genome(FuzzedDataProvider& in) {
  Json filters = Json::array();
  for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) filters.push_back(gene(in, kFilters));
  const char* sides[] = {"long", "short", "both"};
  // Members of a braced list are evaluated left to right, so a saved input rebuilds the same
  // genome; reordering them changes what it means.
  return Json{{"trigger", gene(in, kTriggers)},
              {"filters", filters},
              {"side", sides[in.ConsumeIntegralInRange<int>(0, 2)]},
              {"stop", in.ConsumeBool() ? Json{{"type", "atr"}, {"k", small_or_edge(in)}}
                                        : Json{{"type", "swing"}, {"n", small_or_edge(in)}}},
              {"target", small_or_edge(in)},
              {"trail", small_or_edge(in)},
              {"maxBars", small_or_edge(in)}};
}

void judge(FuzzedDataProvider& in) {
  const char* segment = kSegments[in.ConsumeIntegralInRange<int>(0, 5)];
  const Json tf = in.ConsumeBool() ? Json(900) : fuzz_input::edge_number(in);
  const Json g = genome(in);
  const double box = in.ConsumeBool() ? 1.0 : fuzz_input::edge_number(in).get<double>();
  const marnix::Data d(fuzz_input::candles(in), segment, tf);
  const marnix::EntrySignals s =
      marnix::signals(d, g, box, in.ConsumeBool() ? marnix::EntryRules::kRaw : marnix::EntryRules::kSessions);
  const marnix::SimResult sim = marnix::simulate(d, g, s.L, s.S, s.dist, in.ConsumeIntegral<std::int64_t>(),
                                                 in.ConsumeIntegral<std::int64_t>(), in.ConsumeFloatingPoint<double>());
  marnix::fitness(marnix::stats(sim.trades), g, marnix::PASS_DEFAULTS(),
                  in.ConsumeIntegralInRange<std::int64_t>(0, 100));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  try {
    judge(in);
  } catch (const common::ValueError&) {
  }
  return 0;
}
