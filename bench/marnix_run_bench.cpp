// A whole evolution run on synthetic 15-minute candles: the default run (40 generations of
// 240) on 35,000 bars and the largest (80 of 400) on 75,000, each generation's time, the
// process's peak memory, and a status reply taken while a run works.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "marnix_fixture.hpp"
#include "evolution/run/job.hpp"
#include "evolution/run/run.hpp"

namespace {

using common::Json;

const marnix::Reporter NO_REPORTS = [](const marnix::RunState&, marnix::Job&) { return marnix::ReportFn(); };

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

Json request(std::size_t bars, std::int64_t gens, std::int64_t pop) {
  return Json{{"candles", marnix_bench::walk_candles(bars, 900)}, {"segment", "crypto"}, {"tf", 900},
              {"generations", gens}, {"population", pop}, {"seed", 11}};
}

void whole_run(benchmark::State& state, std::size_t bars, std::int64_t gens, std::int64_t pop) {
  const Json body = request(bars, gens, pop);
  for (auto _ : state) {
    marnix::Job job(body);
    const auto t0 = std::chrono::steady_clock::now();
    const Json result = marnix::run_with(job, NO_REPORTS);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["s_per_generation"] = seconds / static_cast<double>(gens);
    state.counters["tested"] = static_cast<double>(result.at("tested").get<std::int64_t>());
  }
  state.counters["peak_MB"] = peak_mb();
}

void BM_DefaultRun35000(benchmark::State& state) { whole_run(state, 35000, 40, 240); }
BENCHMARK(BM_DefaultRun35000)->Unit(benchmark::kSecond)->Iterations(1);

void BM_MaximalRun75000(benchmark::State& state) { whole_run(state, 75000, 80, 400); }
BENCHMARK(BM_MaximalRun75000)->Unit(benchmark::kSecond)->Iterations(1);

// Status replies on one thread while the default run breeds on another.
void BM_StatusWhileRunning(benchmark::State& state) {
  marnix::Job job(request(35000, 40, 240));
  std::jthread worker([&] { marnix::run_with(job, NO_REPORTS); });
  while (job.progress().gen < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (auto _ : state) benchmark::DoNotOptimize(job.snapshot(0));
  job.stop = true;
}
BENCHMARK(BM_StatusWhileRunning)->Unit(benchmark::kMicrosecond);

}  // namespace
