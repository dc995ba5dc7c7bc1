// Soaks: a benchmark run that checks bounds as well as reporting figures. Each soak runs its
// scenarios once (manual time), records the figures as counters and marks a broken bound;
// its main() then exits 1, so a CI step fails on it.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// The address space a process (this one by default) has mapped, in MB: what RLIMIT_AS bounds.
inline double vm_mb(const std::string& pid = "self") { return status_figure("VmSize:", pid) / 1024.0; }

inline double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> xs) {
  if (xs.empty()) return 0.0;
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

// How the child host is started.
struct ChildOptions {
  // RLIMIT_NOFILE of the child (soft and hard); none keeps this process's.
  std::optional<rlim_t> descriptor_limit;
  // RLIMIT_AS of the child (soft and hard), so running out of memory is an allocation that
  // fails, not the machine swapping; none keeps this process's.
  std::optional<rlim_t> address_space;
  // Given after `serve --port 0 --data-dir DIR`, e.g. {"--memory-budget", "2147483648"}.
  std::vector<std::string> arguments;
  // Variables set in the child's environment on top of this process's.
  std::vector<std::pair<std::string, std::string>> environment;
};

// `ostrevane serve` on a free port with a fresh data folder, as a child process that is
// ended with the object.
class ChildHost {
 public:
  // OSTREVANE_SOAK_HOST, when set, names another build of the host to run in place of
  // `binary`, so one soak can measure two builds.
  explicit ChildHost(std::string binary, const ChildOptions& options = {}) {
    if (const char* other = std::getenv("OSTREVANE_SOAK_HOST"); other && *other) binary = other;
    char dir_template[] = "/tmp/ostrevane-soak-XXXXXX";
    if (::mkdtemp(dir_template)) dir_ = dir_template;
    // Made before fork: between fork and exec only async-signal-safe calls may run.
    const std::vector<std::string> env_text = child_environment(options.environment);
    std::vector<char*> env;
    for (const auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    std::vector<const char*> argv = {binary.c_str(), "serve", "--port", "0", "--data-dir", dir_.c_str()};
    for (const auto& a : options.arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      // The soak's own sockets and files stay with the soak.
      ::close_range(3, ~0U, 0);
      if (options.descriptor_limit) {
        const rlimit limit{*options.descriptor_limit, *options.descriptor_limit};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
      }
      if (options.address_space) {
        const rlimit limit{*options.address_space, *options.address_space};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
      }
      ::execve(binary.c_str(), const_cast<char* const*>(argv.data()), env.data());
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
  // A host that does not end on SIGTERM within a few seconds is killed.
  ~ChildHost() {
    if (pid_ > 0 && alive()) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 100 && alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (alive()) {
        ::kill(pid_, SIGKILL);
        std::lock_guard lock(mutex_);
        ::waitpid(pid_, &status_, 0);
        reaped_ = true;
      }
    }
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  ChildHost(const ChildHost&) = delete;
  ChildHost& operator=(const ChildHost&) = delete;

  double rss_mb() const { return soak::rss_mb(std::to_string(pid_)); }
  double vm_mb() const { return soak::vm_mb(std::to_string(pid_)); }
  // The minor page faults the host has taken so far (field 10 of /proc/PID/stat).
  long long minor_faults() const { return stat_fields(10, 10).front(); }
  // The CPU time the host's threads have used so far, user and system (fields 14 and 15).
  double cpu_seconds() const {
    const std::vector<long long> ticks = stat_fields(14, 15);
    return static_cast<double>(ticks[0] + ticks[1]) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  // The descriptors the host has open, and its limit on them (0 once it has ended).
  int open_descriptors() const {
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
      ++n;
    }
    return n;
  }
  long descriptor_limit() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/limits");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Max open files", 0) == 0) return std::atol(line.c_str() + 14);
    }
    return 0;
  }

  // Whether the host still runs (a child that has ended is reaped here). From any thread.
  bool alive() {
    std::lock_guard lock(mutex_);
    if (pid_ <= 0) return false;
    if (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
  }

  // How a host that has ended ended: "killed by signal 9 (Killed)", "exited with 1".
  std::string end_text() {
    if (alive()) return "running";
    if (pid_ <= 0) return "never started";
    std::lock_guard lock(mutex_);
    if (WIFSIGNALED(status_)) {
      return "killed by signal " + std::to_string(WTERMSIG(status_)) + " (" + ::strsignal(WTERMSIG(status_)) + ")";
    }
    return "exited with " + std::to_string(WEXITSTATUS(status_));
  }

  int port = 0;

 private:
  static std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const bool replaced = std::any_of(extra.begin(), extra.end(),
                                        [&](const auto& kv) { return entry.rfind(kv.first + "=", 0) == 0; });
      if (!replaced) out.push_back(entry);
    }
    for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
    return out;
  }

  // Fields `first` to `last` of /proc/PID/stat, 0 for those not read (the host has ended).
  std::vector<long long> stat_fields(int first, int last) const {
    std::vector<long long> out(static_cast<std::size_t>(last - first + 1), 0);
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t name_end = stat.rfind(')');  // the command's name may hold spaces
    if (name_end == std::string::npos) return out;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    for (int k = 3; k <= last && fields >> field; ++k) {  // from the state, field 3
      if (k >= first) out[static_cast<std::size_t>(k - first)] = std::atoll(field.c_str());
    }
    return out;
  }

  pid_t pid_ = -1;
  std::string dir_;
  std::mutex mutex_;
  int status_ = 0;
  bool reaped_ = false;
};

// Runs the registered benchmarks; 1 when any bound was broken.
inline int run_soaks(int argc, char** argv) {
  // A client library writing to a connection the host has closed must see an error, not end
  // the soak.
  std::signal(SIGPIPE, SIG_IGN);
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
