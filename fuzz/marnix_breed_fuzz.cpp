// marnix's genome operators and rule texts on genomes from outside: two bred genomes with
// one gene or parameter replaced by any value. A sentence (ValueError) is a fine answer; a
// crash, undefined behaviour, another exception or a parent that changed is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

#include "common/json/json_text.hpp"
#include "evolution/marnix.hpp"
#include "fuzz_input.hpp"

namespace {

using common::Json;

constexpr const char* kGenes[] = {"trigger", "filters", "side", "stop", "target", "trail", "maxBars"};
constexpr const char* kTexts[] = {"type",   "atr",  "swing", "ema_cross", "macd", "vwap", "trend",
                                  "window", "long", "short", "both",      "fast", "slow", "k"};
constexpr const char* kSegments[] = {"india-fno", "crypto", "world"};

// Replaces a top-level gene, a key of the trigger or stop, or a key of the first filter.
void spoil(FuzzedDataProvider& in, Json& g) {
  const Json value = fuzz_input::any_value(in, kTexts);
  const std::string key = fuzz_input::text_value(in, kTexts).get<std::string>();
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: g[kGenes[in.ConsumeIntegralInRange<int>(0, 6)]] = value; return;
    case 1:
      if (g["trigger"].is_object()) g["trigger"][key] = value;
      return;
    case 2:
      if (g["stop"].is_object()) g["stop"][key] = value;
      return;
    case 3:
      if (g["filters"].is_array() && !g["filters"].empty() && g["filters"][0].is_object()) g["filters"][0][key] = value;
      return;
    default: g.erase(kGenes[in.ConsumeIntegralInRange<int>(0, 6)]);
  }
}

template <class F>
void answer(F&& f) {
  try {
    f();
  } catch (const common::ValueError&) {
  }
}

void breed(FuzzedDataProvider& in) {
  const marnix::DataTraits traits{kSegments[in.ConsumeIntegralInRange<int>(0, 2)], in.ConsumeBool(), in.ConsumeBool()};
  const marnix::Space space(traits, {}, "both", in.ConsumeIntegralInRange<std::int64_t>(-1, 6), nullptr);
  marnix::SeededRng rng(in.ConsumeIntegral<std::int64_t>());
  const marnix::StopK stop_k{in.ConsumeFloatingPoint<double>(), in.ConsumeFloatingPoint<double>()};
  Json a = marnix::new_genome(rng, space, {1.0, 2.5});
  Json b = marnix::new_genome(rng, space, {1.0, 2.5});
  for (int n = in.ConsumeIntegralInRange<int>(1, 3); n > 0; --n) spoil(in, in.ConsumeBool() ? a : b);
  const std::string a_text = common::dump(a), b_text = common::dump(b);
  answer([&] { marnix::genome_key(a); });
  answer([&] { marnix::crossover(rng, a, b, space); });
  answer([&] { marnix::crossover(rng, b, a, space); });
  for (int i = 0; i < 4; ++i) answer([&] { marnix::mutate(rng, a, space, stop_k); });
  answer([&] { marnix::describe(a); });
  answer([&] { marnix::name_of(a); });
  answer([&] {
    Json fixed = a;
    marnix::_fix(fixed);
  });
  if (common::dump(a) != a_text || common::dump(b) != b_text) std::abort();  // a parent was changed
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  breed(in);
  return 0;
}
