// fendrel's summary builder on generated sessions and groups, then today's figures on the
// summary it gives: a sentence (ValueError) is a fine answer; any other exception, a crash
// or undefined behaviour is a finding.
#include <cstdint>
#include <string>

#include "breadth/fendrel.hpp"
#include "fuzz_input.hpp"

namespace {

using common::Json;

constexpr const char* kSymbols[] = {"AAA", "BBB", "CCC", "DDD", "stocks", "adv", "dec", "all"};

// A stock entry: mostly [close, prev, value, volume] around a level, some items edge cases
// or of the wrong kind.
Json entry(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) return fuzz_input::any_value(in, kSymbols);
  Json out = Json::array();
  for (int i = in.ConsumeIntegralInRange<int>(0, 10) == 0 ? in.ConsumeIntegralInRange<int>(0, 5) : 4; i > 0; --i) {
    out.push_back(in.ConsumeIntegralInRange<int>(0, 9) == 0 ? fuzz_input::edge_number(in)
                                                             : Json(100.0 + in.ConsumeIntegralInRange<int>(-20, 20)));
  }
  return out;
}

Json sessions(FuzzedDataProvider& in) {
  Json days = Json::array();
  const auto dates = fendrel::_weekdays_back("2025-06-30", in.ConsumeIntegralInRange<int>(0, 80));
  for (auto it = dates.rbegin(); it != dates.rend(); ++it) {
    Json stocks = Json::object();
    for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
      stocks[kSymbols[in.ConsumeIntegralInRange<int>(0, 7)]] = entry(in);
    }
    Json bhav = {{"stocks", stocks}, {"adv", fuzz_input::edge_number(in)}, {"dec", in.ConsumeIntegralInRange<int>(0, 9)}};
    if (in.ConsumeIntegralInRange<int>(0, 30) == 0) bhav = fuzz_input::any_value(in, kSymbols);
    days.push_back({*it, bhav});
  }
  return days;
}

Json groups(FuzzedDataProvider& in) {
  Json out = Json::object();
  for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) {
    Json members = Json::array();
    for (int m = in.ConsumeIntegralInRange<int>(0, 6); m > 0; --m) members.push_back(kSymbols[in.ConsumeIntegralInRange<int>(0, 7)]);
    out[kSymbols[in.ConsumeIntegralInRange<int>(0, 7)]] = members;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Json summary;
  try {
    summary = fendrel::build(sessions(in), groups(in));
  } catch (const common::ValueError&) {
    return 0;
  }
  Json rows = Json::array();
  for (int n = in.ConsumeIntegralInRange<int>(0, 8); n > 0; --n) {
    rows.push_back({{"symbol", kSymbols[in.ConsumeIntegralInRange<int>(0, 7)]}, {"price", fuzz_input::edge_number(in)}});
  }
  try {
    fendrel::live_stats(rows, summary);
    fendrel::mcclellan_now(summary, in.ConsumeIntegralInRange<int>(0, 500), in.ConsumeIntegralInRange<int>(0, 500));
  } catch (const common::ValueError&) {
  }
  return 0;
}
