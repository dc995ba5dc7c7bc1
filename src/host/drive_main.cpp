// host_drive: many client threads of mixed stateful calls against a served host on
// 127.0.0.1 for a set time, for a ThreadSanitizer build to watch, beside threads of large calls
// that, more of them than the host has cores, queue for workers beyond their share. The data
// directory is a fresh temporary one; no call reaches past loopback.
//
//   host_drive [--threads 16] [--large-threads 0] [--seconds 60]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include "common/json/json_text.hpp"
#include "common/numbers/rng.hpp"
#include "host/server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
  std::mutex mutex;
  std::map<int, long> by_status;
  long failed = 0;  // no answer at all
  std::vector<std::string> faults;
};

const char* const kDays[] = {"2025-01-06", "2025-01-07", "2025-01-08", "2025-01-09"};

// One call of the mix: path and body. Stateful calls (settings, the store, the MOCK caches,
// the job list) come up often and from every thread.
std::pair<std::string, std::string> pick(common::Mt19937& rng, const std::string& snapshot) {
  const std::string day = kDays[rng.randint(0, 3)];
  switch (rng.randint(0, 11)) {
    case 0: return {"/api/quendal/save_config", "[{\"rate\": " + std::to_string(rng.randint(1, 19)) + "}]"};
    case 1: return {"/api/quendal/load_config", "[]"};
    case 2: return {"/api/quendal/mock_day", "[\"NIFTY\",\"2025-01-30\",\"" + day + "\"]"};
    case 3: return {"/api/quendal/mock_chain", "[\"NIFTY\",\"2025-01-30\",1736135100]"};
    case 4: return {"/api/quendal/store_put", "[" + snapshot + "]"};
    case 5: return {"/api/quendal/store_day", "[\"NIFTY\",\"2025-01-30\",\"2025-01-06\"]"};
    case 6: return {"/api/quendal/store_stats", "[]"};
    case 7: return {"/api/quendal/store_days", "[\"NIFTY\"]"};
    case 8: return {"/api/quendal/jobs", "[]"};
    case 9: return {"/api/quendal/mock_expiries", "[\"BANKNIFTY\",\"" + day + "\"]"};
    case 10: return {"/api/quendal/rate", "[]"};
    default: return {"/api/host/version", "[]"};
  }
}

// A moving average of this many prices: a large call, as the budget judges it, that takes a
// worker for a while.
constexpr int kLargeNumbers = 200'000;

std::string large_body() {
  std::string body = "[[";
  for (int i = 0; i < kLargeNumbers; ++i) body += (i ? "," : "") + std::to_string(100 + i % 997) + ".25";
  return body + "], 20]";
}

enum class Mix { kStateful, kLarge };

void drive(int port, int seed, Clock::time_point until, const std::string& snapshot, Mix mix, Tally& tally) {
  common::Mt19937 rng(seed);
  const std::string large = mix == Mix::kLarge ? large_body() : std::string();
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(60, 0);
  while (Clock::now() < until) {
    const auto [path, body] =
        mix == Mix::kLarge ? std::pair<std::string, std::string>{"/api/screener/sma", large} : pick(rng, snapshot);
    auto res = client.Post(path.c_str(), body, "application/json");
    std::lock_guard lock(tally.mutex);
    if (!res) {
      ++tally.failed;
      continue;
    }
    ++tally.by_status[res->status];
    if (res->status >= 500 && tally.faults.size() < 10) tally.faults.push_back(path + ": " + res->body);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Mixed stateful calls from many threads against a served host"};
  int threads = 16;
  int large_threads = 0;
  double seconds = 60.0;
  app.add_option("--threads", threads)->check(CLI::Range(1, 256));
  app.add_option("--large-threads", large_threads, "Threads that send large calls")->check(CLI::Range(0, 64));
  app.add_option("--seconds", seconds)->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);

  char pattern[] = "/tmp/ostrevane-drive-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  ::setenv("OSTREVANE_DATA_DIR", pattern, 1);

  host::Server server;
  const int port = server.bind(0);
  if (port <= 0) return 1;
  std::thread loop([&] { server.listen(); });

  // A snapshot to store, as the synthetic market gives it.
  httplib::Client first("127.0.0.1", port);
  auto chain = first.Post("/api/quendal/mock_chain", "[\"NIFTY\",\"2025-01-30\",1736135100]", "application/json");
  const std::string snapshot = chain && chain->status == 200 ? chain->body : "{}";

  Tally tally;
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> clients;
  for (int i = 0; i < threads + large_threads; ++i) {
    const Mix mix = i < threads ? Mix::kStateful : Mix::kLarge;
    clients.emplace_back(drive, port, i + 1, until, std::cref(snapshot), mix, std::ref(tally));
  }
  for (auto& t : clients) t.join();
  const std::chrono::duration<double> took = Clock::now() - start;
  server.stop();
  loop.join();

  long calls = tally.failed;
  for (const auto& [status, n] : tally.by_status) calls += n;
  std::printf("%d threads and %d of large calls, %.1f s, %ld calls (%.0f a second), %ld without an answer\n",
              threads, large_threads, took.count(), calls, static_cast<double>(calls) / took.count(), tally.failed);
  for (const auto& [status, n] : tally.by_status) std::printf("  HTTP %d: %ld\n", status, n);
  for (const auto& f : tally.faults) std::printf("  fault %s\n", f.substr(0, 300).c_str());
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  return tally.failed == 0 && tally.faults.empty() ? 0 : 1;
}
