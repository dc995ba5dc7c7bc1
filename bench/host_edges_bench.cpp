// The host's edges on a large chart: POST /api/<engine>/analyse with 40,000 candles on a
// kept-open loopback connection, beside the bare engine call on the same candles and the
// host's text path without HTTP, and the writing of rivolten's reply text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "candle_text_fixture.hpp"
#include "chart_engines/blevantor/blevantor.hpp"
#include "chart_engines/norrick/norrick.hpp"
#include "chart_engines/orb/orb.hpp"
#include "chart_engines/rivolten/rivolten.hpp"
#include "common/candles/candle_table.hpp"
#include "common/json/json_stream.hpp"
#include "common/json/json_text.hpp"
#include "host/host.hpp"
#include "served_host_fixture.hpp"

namespace {

using common::Json;
using Analyse = std::function<Json(const Json&, const Json&)>;
using AnalyseTable = std::function<Json(const common::CandleTable&, const Json&)>;

using bench_fixture::served;

const Json& candles() {
  static const Json c = bench_fixture::walk_candles();
  return c;
}

void bare(benchmark::State& state, const Analyse& analyse) {
  const Json cfg = Json::object();
  for (auto _ : state) benchmark::DoNotOptimize(analyse(candles(), cfg));
}

// The engine's own work: candles already in the table the host's reader fills.
void on_table(benchmark::State& state, const AnalyseTable& analyse) {
  const common::CandleTable table = common::candle_table(candles());
  const Json cfg = Json::object();
  for (auto _ : state) benchmark::DoNotOptimize(analyse(table, cfg));
}

void posted(benchmark::State& state, const std::string& engine) {
  const std::string body = bench_fixture::analyse_body(candles(), Json::object());
  httplib::Client client("127.0.0.1", served().port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as curl and browsers do
  const std::string path = "/api/" + engine + "/analyse";
  for (auto _ : state) {
    // Sent from where the body lies, as curl sends a buffer: the client's own copy of 5 MB
    // is no part of the host's edges.
    auto res = client.Post(
        path, body.size(),
        [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          return sink.write(body.data() + offset, length);
        },
        "application/json");
    if (!res || res->status != 200) {
      state.SkipWithError("the host did not answer 200");
      break;
    }
    benchmark::DoNotOptimize(res->body.data());
  }
  state.counters["request_MB"] = static_cast<double>(body.size()) / 1e6;
}

// The host's text path without HTTP: the body read by the entry's own reader, the engine,
// the reply text.
void in_process(benchmark::State& state, const std::string& engine) {
  const std::string body = bench_fixture::analyse_body(candles(), Json::object());
  common::WriteOptions page = common::default_text();
  page.non_finite = common::NonFinite::kNull;
  const std::string name = engine + ".analyse";
  for (auto _ : state) {
    host::CallResult r = host::call_text(name, body, page);
    if (r.status != 200 || !r.text) {
      state.SkipWithError("the text path did not answer");
      break;
    }
    benchmark::DoNotOptimize(r.text->data());
  }
}

template <class R>
Analyse json_form(R (*f)(const Json&, const Json&)) {
  return f;
}
template <class R>
AnalyseTable table_form(R (*f)(const common::CandleTable&, const Json&)) {
  return f;
}

void BM_NorrickBare(benchmark::State& s) { bare(s, json_form(norrick::analyse)); }
void BM_NorrickOnTable(benchmark::State& s) { on_table(s, table_form(norrick::analyse)); }
void BM_NorrickPost(benchmark::State& s) { posted(s, "norrick"); }
void BM_NorrickInProcess(benchmark::State& s) { in_process(s, "norrick"); }
void BM_BlevantorBare(benchmark::State& s) { bare(s, json_form(blevantor::analyse)); }
void BM_BlevantorOnTable(benchmark::State& s) { on_table(s, table_form(blevantor::analyse)); }
void BM_BlevantorPost(benchmark::State& s) { posted(s, "blevantor"); }
void BM_BlevantorInProcess(benchmark::State& s) { in_process(s, "blevantor"); }
void BM_RivoltenBare(benchmark::State& s) { bare(s, json_form(rivolten::analyse)); }
void BM_RivoltenOnTable(benchmark::State& s) { on_table(s, table_form(rivolten::analyse)); }
void BM_RivoltenPost(benchmark::State& s) { posted(s, "rivolten"); }
void BM_RivoltenInProcess(benchmark::State& s) { in_process(s, "rivolten"); }
void BM_OrbBare(benchmark::State& s) { bare(s, json_form(orb::analyse)); }
void BM_OrbOnTable(benchmark::State& s) { on_table(s, table_form(orb::analyse)); }
void BM_OrbPost(benchmark::State& s) { posted(s, "orb"); }
void BM_OrbInProcess(benchmark::State& s) { in_process(s, "orb"); }
BENCHMARK(BM_NorrickBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NorrickOnTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NorrickInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NorrickPost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlevantorBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlevantorOnTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlevantorInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlevantorPost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RivoltenBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RivoltenOnTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RivoltenInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RivoltenPost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbOnTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbPost)->Unit(benchmark::kMillisecond);

// Rivolten's reply for 40,000 bars from its Json record to the host's text, the record
// released with it, as the host pays them after the analysis.
void BM_RivoltenReplyTextFromJson(benchmark::State& state) {
  common::WriteOptions o = common::default_text();
  o.non_finite = common::NonFinite::kNull;
  const Json cfg = Json::object();
  for (auto _ : state) {
    auto reply = std::make_unique<Json>(rivolten::analyse(candles(), cfg));
    const auto start = std::chrono::steady_clock::now();
    std::string text = common::dump(*reply, o);
    reply.reset();
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(text.data());
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
}
BENCHMARK(BM_RivoltenReplyTextFromJson)->Unit(benchmark::kMillisecond)->UseManualTime();

// rivolten's text form and its reply writing alone are timed in rivolten_bench.

void BM_RivoltenAnalyseRecordOnTable(benchmark::State& state) {
  const common::CandleTable table = common::candle_table(candles());
  for (auto _ : state) {
    auto reply = std::make_unique<Json>(rivolten::analyse(table, Json::object()));
    state.PauseTiming();
    reply.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RivoltenAnalyseRecordOnTable)->Unit(benchmark::kMillisecond);

}  // namespace
