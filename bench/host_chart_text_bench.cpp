// Soak: a chart of 40,000 candles served in the two text forms clients send, compact
// (`[{"time":1,...},{...}]`) and spaced as most tools write JSON (`[{"time": 1, ...}, {...}]`),
// by a host running as its own process on one kept-open connection, beside the engine's own
// time on the same candles in this run. Each form is served within the engine's time and
// 10 ms, and the spaced form within 1.2 times the compact one; the minor page faults the
// host takes per call are reported. Exits 1 when a bound is broken.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>

#include "candle_text_fixture.hpp"
#include "chart_engines/blevantor/blevantor.hpp"
#include "chart_engines/norrick/norrick.hpp"
#include "chart_engines/orb/orb.hpp"
#include "chart_engines/rivolten/rivolten.hpp"
#include "common/candles/candle_table.hpp"
#include "common/json/json_text.hpp"
#include "soak_fixture.hpp"

namespace {

using common::Json;
using Engine = std::function<Json(const common::CandleTable&, const Json&)>;

constexpr double kServedAboveEngineMs = 10.0;
constexpr double kSpacedOverCompact = 1.2;
constexpr int kWarmCalls = 3;
constexpr int kTimedCalls = 15;

soak::ChildHost& served() {
  static soak::ChildHost host(OSTREVANE_BINARY);
  return host;
}

const Json& candles() {
  static const Json c = bench_fixture::walk_candles();
  return c;
}

// The argument list [candles, {}] in a text form.
std::string body_in(const common::WriteOptions& form) {
  return common::dump(Json::array({candles(), Json::object()}), form);
}

struct Served {
  std::vector<double> ms;
  long long faults = 0;
};

// One call's time, and its page faults added to `into`; false when it was not answered 200.
bool post(httplib::Client& client, const std::string& path, const std::string& body, Served* into) {
  const long long faults_before = served().minor_faults();
  const auto start = std::chrono::steady_clock::now();
  auto res = client.Post(
      path, body.size(),
      [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(body.data() + offset, length);
      },
      "application/json");
  const double ms = soak::ms_since(start);
  if (!res || res->status != 200) return false;
  if (into) {
    into->ms.push_back(ms);
    into->faults += served().minor_faults() - faults_before;
  }
  return true;
}

void served_chart(benchmark::State& state, const std::string& engine, const Engine& analyse) {
  const common::CandleTable table = common::candle_table(candles());
  const Json cfg = Json::object();
  const std::string compact = body_in(common::compact_text());
  const std::string spaced = body_in(common::default_text());
  const std::string path = "/api/" + engine + "/analyse";
  for (auto _ : state) {
    std::vector<double> engine_ms;
    for (int k = 0; k < kWarmCalls + kTimedCalls; ++k) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(analyse(table, cfg));
      if (k >= kWarmCalls) engine_ms.push_back(soak::ms_since(start));
    }
    httplib::Client client("127.0.0.1", served().port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60, 0);
    Served by_compact, by_spaced;
    bool answered = true;
    // The forms in turn, so a change in the machine's load falls on both alike.
    for (int k = 0; k < kWarmCalls + kTimedCalls && answered; ++k) {
      answered = post(client, path, compact, k >= kWarmCalls ? &by_compact : nullptr) &&
                 post(client, path, spaced, k >= kWarmCalls ? &by_spaced : nullptr);
    }
    if (!answered) {
      state.SkipWithError("the host did not answer 200");
      break;
    }
    const double engine_median = soak::median(engine_ms);
    const double compact_median = soak::median(by_compact.ms);
    const double spaced_median = soak::median(by_spaced.ms);
    state.SetIterationTime(spaced_median / 1000.0);
    state.counters["engine_ms"] = engine_median;
    state.counters["compact_ms"] = compact_median;
    state.counters["spaced_ms"] = spaced_median;
    state.counters["compact_faults_per_call"] = static_cast<double>(by_compact.faults) / kTimedCalls;
    state.counters["spaced_faults_per_call"] = static_cast<double>(by_spaced.faults) / kTimedCalls;
    state.counters["compact_MB"] = static_cast<double>(compact.size()) / 1e6;
    state.counters["spaced_MB"] = static_cast<double>(spaced.size()) / 1e6;
    soak::check_at_most(state, "compact_above_engine_ms", compact_median - engine_median, kServedAboveEngineMs);
    soak::check_at_most(state, "spaced_above_engine_ms", spaced_median - engine_median, kServedAboveEngineMs);
    soak::check_at_most(state, "spaced_over_compact", spaced_median / compact_median, kSpacedOverCompact);
  }
}

template <class R>
Engine on_table(R (*f)(const common::CandleTable&, const Json&)) {
  return f;
}

void BM_NorrickServed(benchmark::State& s) { served_chart(s, "norrick", on_table(norrick::analyse)); }
void BM_BlevantorServed(benchmark::State& s) { served_chart(s, "blevantor", on_table(blevantor::analyse)); }
void BM_RivoltenServed(benchmark::State& s) { served_chart(s, "rivolten", on_table(rivolten::analyse)); }
void BM_OrbServed(benchmark::State& s) { served_chart(s, "orb", on_table(orb::analyse)); }
BENCHMARK(BM_NorrickServed)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlevantorServed)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RivoltenServed)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbServed)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
