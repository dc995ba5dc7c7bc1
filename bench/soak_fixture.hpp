// Soaks: a benchmark run that checks bounds as well as reporting figures. Each soak runs its
// scenarios once (manual time), records the figures as counters and marks a broken bound;
// its main() then exits 1, so a CI step fails on it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace soak {

inline std::atomic<int>& broken_bounds() {
  static std::atomic<int> n{0};
  return n;
}

// Reports `figure` against `bound` (figure must not exceed it) and marks a breach.
inline void check_at_most(benchmark::State& state, const char* what, double figure, double bound) {
  state.counters[what] = figure;
  if (figure > bound) {
    ++broken_bounds();
    std::fprintf(stderr, "BOUND BROKEN: %s is %.1f, above %.1f\n", what, figure, bound);
  }
}

// A figure of a process's /proc status (this one's by default): "VmRSS:", "VmHWM:" in kB,
// "Threads:"; 0 when missing.
inline double status_figure(const std::string& name, const std::string& pid = "self") {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::stod(line.substr(name.size()));
  }
  return 0.0;
}

// The resident set of a process (this one by default) in MB.
inline double rss_mb(const std::string& pid = "self") { return status_figure("VmRSS:", pid) / 1024.0; }

inline double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> xs) {
  if (xs.empty()) return 0.0;
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

// `ostrevane serve` on a free port with a fresh data folder, as a child process that is
// ended with the object.
class ChildHost {
 public:
  explicit ChildHost(const std::string& binary) {
    char dir_template[] = "/tmp/ostrevane-soak-XXXXXX";
    if (::mkdtemp(dir_template)) dir_ = dir_template;
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(binary.c_str(), binary.c_str(), "serve", "--port", "0", "--data-dir", dir_.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // "Serving on http://127.0.0.1:PORT"
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) line += c;
    ::close(out[0]);
    const std::size_t colon = line.rfind(':');
    if (colon != std::string::npos) port = std::atoi(line.c_str() + colon + 1);
  }
  ~ChildHost() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  ChildHost(const ChildHost&) = delete;
  ChildHost& operator=(const ChildHost&) = delete;

  double rss_mb() const { return soak::rss_mb(std::to_string(pid_)); }

  int port = 0;

 private:
  pid_t pid_ = -1;
  std::string dir_;
};

// Runs the registered benchmarks; 1 when any bound was broken.
inline int run_soaks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (broken_bounds() > 0) {
    std::fprintf(stderr, "%d bound(s) broken\n", broken_bounds().load());
    return 1;
  }
  return 0;
}

}  // namespace soak

#define OSTREVANE_SOAK_MAIN() \
  int main(int argc, char** argv) { return soak::run_soaks(argc, argv); }
