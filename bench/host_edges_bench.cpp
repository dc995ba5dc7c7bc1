// The host's edges on a large chart: POST /api/<engine>/analyse with 40,000 candles on a
// kept-open loopback connection, beside the bare engine call on the same candles, and the
// writing of rivolten's reply text.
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
#include "common/candle_table.hpp"
#include "common/json_stream.hpp"
#include "common/json_text.hpp"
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
    auto res = client.Post(path, body, "application/json");
    if (!res || res->status != 200) {
      state.SkipWithError("the host did not answer 200");
      break;
    }
    benchmark::DoNotOptimize(res->body.data());
  }
  state.counters["request_MB"] = static_cast<double>(body.size()) / 1e6;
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
void BM_BlevantorBare(benchmark::State& s) { bare(s, json_form(blevantor::analyse)); }
void BM_BlevantorOnTable(benchmark::State& s) { on_table(s, table_form(blevantor::analyse)); }
void BM_BlevantorPost(benchmark::State& s) { posted(s, "blevantor"); }
void BM_RivoltenBare(benchmark::State& s) { bare(s, json_form(rivolten::analyse)); }
void BM_RivoltenOnTable(benchmark::State& s) { on_table(s, table_form(rivolten::analyse)); }
void BM_RivoltenPost(benchmark::State& s) { posted(s, "rivolten"); }
void BM_OrbBare(benchmark::State& s) { bare(s, json_form(orb::analyse)); }
void BM_OrbOnTable(benchmark::State& s) { on_table(s, table_form(orb::analyse)); }
void BM_OrbPost(benchmark::State& s) { posted(s, "orb"); }
BENCHMARK(BM_NorrickBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NorrickOnTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NorrickPost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlevantorBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlevantorOnTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlevantorPost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RivoltenBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RivoltenOnTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RivoltenPost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbOnTable)->Unit(benchmark::kMillisecond);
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

// The text form: analysis and reply text together, and the analysis alone for the
// difference, which is the writing.
void BM_RivoltenAnalyseText(benchmark::State& state) {
  common::WriteOptions o = common::default_text();
  o.non_finite = common::NonFinite::kNull;
  const common::CandleTable table = common::candle_table(candles());
  for (auto _ : state) benchmark::DoNotOptimize(rivolten::analyse_text(table, Json::object(), o));
}
BENCHMARK(BM_RivoltenAnalyseText)->Unit(benchmark::kMillisecond);

// The writing alone: rivolten's typed results for 40,000 bars (its reply's lists read back
// into typed series) written as its text form writes them.
void BM_RivoltenReplyTextWriting(benchmark::State& state) {
  common::WriteOptions o = common::default_text();
  o.non_finite = common::NonFinite::kNull;
  const Json reply = rivolten::analyse(candles(), Json::object());
  using Series = std::vector<std::optional<double>>;
  const auto series = [&](const char* key) {
    Series out;
    for (const Json& x : reply[key]) out.push_back(x.is_null() ? std::nullopt : std::optional(x.get<double>()));
    return out;
  };
  const Series rsi = series("rsi"), signal = series("signal"), ob = series("ob"), os = series("os");
  const std::vector<int> trend = reply["trend"].get<std::vector<int>>();
  const auto list = [](common::JsonStream& w, const Series& xs, bool rounded) {
    w.begin_list();
    for (const auto& x : xs) {
      if (!x) w.null();
      else if (rounded) w.rounded(*x, 3);
      else w.real(*x);
    }
    w.end_list();
  };
  std::size_t bytes = 0;
  for (auto _ : state) {
    common::JsonStream w(o);
    w.reserve(rsi.size() * 72 + 4096);
    w.begin_record();
    w.key("rsi");
    list(w, rsi, true);
    w.key("signal");
    list(w, signal, true);
    w.key("ob");
    list(w, ob, false);
    w.key("os");
    list(w, os, false);
    w.key("trend");
    w.begin_list();
    for (int t : trend) w.integer(t);
    w.end_list();
    for (const char* key : {"divergences", "signals", "status", "bars", "settings"}) {
      w.key(key);
      w.value(reply[key]);
    }
    w.end_record();
    std::string text = w.take();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RivoltenReplyTextWriting)->Unit(benchmark::kMillisecond);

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
