// Small calls on one kept-open loopback connection: each reply goes out in one write with
// TCP_NODELAY, so a second request never waits on Nagle's rule (about 40 ms a call before).
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include <httplib.h>

#include "served_host_fixture.hpp"

namespace {

using bench_fixture::served;

void kept_open(benchmark::State& state, const std::string& path, const std::string& body) {
  httplib::Client client("127.0.0.1", served().port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as curl and browsers do
  for (auto _ : state) {
    auto res = client.Post(path, body, "application/json");
    if (!res || res->status != 200) {
      state.SkipWithError("the host did not answer 200");
      break;
    }
    benchmark::DoNotOptimize(res->body.data());
  }
}

void BM_KeptOpenVersion(benchmark::State& s) { kept_open(s, "/api/host/version", "[]"); }
void BM_KeptOpenEntries(benchmark::State& s) { kept_open(s, "/api/host/entries", "[]"); }
BENCHMARK(BM_KeptOpenVersion)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_KeptOpenEntries)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
