// The challenge auditor on valid sealed ledgers of 10,000 and 100,000 records: days, limit
// orders with their fills, equity marks and closes, every figure as the page computed it.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "challenge/canonical.hpp"
#include "challenge/kestrov.hpp"
#include "challenge/sealed_ledger.hpp"
#include "common/digest.hpp"
#include "common/numbers/rng.hpp"

namespace {

using common::Json;

// A classic-plan account of at least `n` records that verifies with no mismatch.
Json ledger_of(std::size_t n) {
  common::Mt19937 g(7);
  testing_support::SealedLedger ledger;
  double t = 1700006400.0;
  const double size = 100000.0;
  ledger.add({{"type", "start"}, {"t", t}, {"plan", "classic"}, {"size", 100000}, {"cur", "USD"}});
  double balance = size;
  for (int id = 1; ledger.records().size() < n; ++id) {
    if (id % 20 == 1) {
      t += 86400.0;
      ledger.add({{"type", "day"}, {"t", t}, {"ref", balance}});
    }
    const bool buy = g.random() < 0.5;
    const double price = 20000.0 + static_cast<double>(g.randint(0, 4000)) * 0.05;
    const double qty = static_cast<double>(g.randint(1, 5));
    const char* side = buy ? "buy" : "sell";
    const double sl = buy ? price - 40.0 : price + 40.0;
    ledger.add({{"type", "order"}, {"t", t + 10}, {"id", id}, {"market", "NIFTY"}, {"side", side}, {"qty", qty},
                {"sl", sl}, {"tp", nullptr}, {"price", price}, {"kind", "limit"}});
    ledger.add({{"type", "open"}, {"t", t + 20}, {"id", id}, {"order", id}, {"market", "NIFTY"}, {"side", side},
                {"qty", qty}, {"sl", sl}, {"tp", nullptr}, {"entry", price}, {"pv", 1}});
    const double exit = price + static_cast<double>(g.randint(-600, 600)) * 0.05;
    const double pnl = ((exit - price) * qty) * 1.0 * (buy ? 1.0 : -1.0);
    ledger.add({{"type", "mark"}, {"t", t + 30}, {"equity", balance + pnl / 2}, {"dayFloor", balance - 5000.0}});
    ledger.add({{"type", "close"}, {"t", t + 40}, {"id", id}, {"exit", exit}, {"pnl", pnl}, {"charges", 2.5},
                {"why", "target"}});
    balance += pnl - 2.5;
    t += 60.0;
  }
  return ledger.body();
}

bool verify_clean(const Json& body) {
  const Json reply = kestrov::verify(body);
  return reply["chain"]["ok"] == true && reply["mismatches"].empty();
}

void BM_Verify(benchmark::State& state) {
  const Json body = ledger_of(static_cast<std::size_t>(state.range(0)));
  if (!verify_clean(body)) state.SkipWithError("the generated ledger does not verify cleanly");
  for (auto _ : state) benchmark::DoNotOptimize(kestrov::verify(body));
}

void BM_CheckChain(benchmark::State& state) {
  const Json body = ledger_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kestrov::check_chain(body["ledger"]));
}

// Every record's canonical text, written beforehand.
std::vector<std::string> ready_texts(const Json& body) {
  std::vector<std::string> texts;
  for (const Json& rec : body["ledger"]) {
    Json unsealed = rec;
    unsealed.erase("hash");
    texts.push_back(kestrov::_js_json(unsealed));
  }
  return texts;
}

// The floor under the chain walk: SHA-256 over the ready texts. The walk is held to twice
// this on 100,000 records.
void BM_HashReadyTexts(benchmark::State& state) {
  const Json body = ledger_of(static_cast<std::size_t>(state.range(0)));
  const std::vector<std::string> texts = ready_texts(body);
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(common::sha256_hex(text));
  }
}

// The two side by side, each iteration timing one walk and one pass of hashing, so that a
// busy machine slows both alike: "ratio" is the walk's time over the hashing's (the target
// is at most 2).
void BM_ChainOverHashing(benchmark::State& state) {
  const Json body = ledger_of(static_cast<std::size_t>(state.range(0)));
  const std::vector<std::string> texts = ready_texts(body);
  using Clock = std::chrono::steady_clock;
  Clock::duration walking{};
  Clock::duration hashing{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(kestrov::check_chain(body["ledger"]));
    const auto t1 = Clock::now();
    for (const std::string& text : texts) benchmark::DoNotOptimize(common::sha256_hex(text));
    const auto t2 = Clock::now();
    walking += t1 - t0;
    hashing += t2 - t1;
  }
  state.counters["ratio"] = std::chrono::duration<double>(walking) / std::chrono::duration<double>(hashing);
}

BENCHMARK(BM_Verify)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// On a busy machine the least of several repetitions is the steadiest figure to compare:
// --benchmark_repetitions=10.
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
BENCHMARK(BM_CheckChain)->Arg(100000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(BM_HashReadyTexts)->Arg(100000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(BM_ChainOverHashing)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
