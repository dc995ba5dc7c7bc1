#include "host/server.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/memory.hpp"
#include "common/numbers/numbers.hpp"
#include "common/threads/threads.hpp"
#include "host/front/front.hpp"
#include "host/host.hpp"
#include "host/http_text.hpp"
#include "host/outside.hpp"

namespace host {

namespace {

// What a worker's calls take of stack: the readers and writers go at most 1,000 levels deep.
constexpr std::size_t kWorkerStack = 2u << 20;

// In the count of calls running: no call starts any more.
constexpr std::size_t kClosed = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

// A call counted while it runs on its worker, so the host knows whether a stop left any. Once
// the stop has counted them, a call taken a moment before does not start: counting and closing
// are one step, so none can start after the count that let the host wait for its workers.
class Running {
 public:
  explicit Running(std::atomic<std::size_t>& count)
      : count_(count), starts_((count_.fetch_add(1, std::memory_order_acq_rel) & kClosed) == 0) {}
  ~Running() { count_.fetch_sub(1, std::memory_order_release); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  bool starts() const { return starts_; }

 private:
  std::atomic<std::size_t>& count_;
  const bool starts_;
};

Reply stopping_reply() { return error_reply(503, "The host is stopping; try again once it has started anew."); }

// The reply text moves into the reply, which goes out from where it lies.
Reply answer(CallResult&& r) {
  if (r.status == 200) return Reply{200, reply_text(std::move(r), page_text()), false};
  return error_reply(r.status, r.reply.value("error", std::string("Error")));
}

std::string nothing_here(const std::string& path) {
  return "Nothing is served at " + path + ": use POST /api/<module>/<function>.";
}

bool is_one_of(const std::string& method, std::initializer_list<const char*> methods) {
  for (const char* m : methods) {
    if (method == m) return true;
  }
  return false;
}

// `name` when the table knows the entry, so what its calls hold is learned; empty otherwise.
std::string known_entry(const std::string& name) {
  return registry().find(name) || registry().find_text(name) ? name : std::string();
}

Accepted option_tools_call(std::atomic<std::size_t>& running) {
  return Accepted{waits_outside("tolvex.run"), [&running](std::string text) {
                    const Running counted(running);
                    if (!counted.starts()) return stopping_reply();
                    common::Json body;
                    try {
                      body = common::parse(text);
                    } catch (const common::ValueError& e) {
                      return error_reply(400, e.what());
                    }
                    return answer(call("tolvex.run", common::Json::array({body})));
                  },
                  known_entry("tolvex.run")};
}

Accepted entry_call(std::string name, std::atomic<std::size_t>& running) {
  const Waits waits = waits_outside(name);
  std::string known = known_entry(name);
  return Accepted{waits, [name = std::move(name), &running](std::string text) {
                    const Running counted(running);
                    if (!counted.starts()) return stopping_reply();
                    // The body is read once, by the entry's own reader when it has one.
                    const std::string_view args = text.empty() ? std::string_view("[]") : std::string_view(text);
                    return answer(call_text(name, args, page_text()));
                  },
                  std::move(known)};
}

// A page of another site must not drive the API: the endpoints change settings and start jobs.
// Every Origin field a request carries must name this host.
bool origin_allowed(const std::vector<std::string>& origins, int port) {
  const std::string p = std::to_string(port);
  return std::all_of(origins.begin(), origins.end(), [&](const std::string& origin) {
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  });
}

// A page of another site reached through a name that resolves to 127.0.0.1 (DNS rebinding)
// sends its own name as Host: only the loopback names, with or without a port, are served.
bool host_allowed(std::string_view name) {
  if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = name.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    if (const std::int64_t number = *common::parse_integer(port); number < 1 || number > 65535) return false;
    name = name.substr(0, colon);
  }
  return name == "127.0.0.1" || equals_nocase(name, "localhost");
}

bool is_name(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// "<module>.<function>" of a path /api/<module>/<function> (letters, digits and "_"), or none.
std::optional<std::string> entry_of(std::string_view path) {
  constexpr std::string_view kApi = "/api/";
  if (path.substr(0, kApi.size()) != kApi) return std::nullopt;
  path.remove_prefix(kApi.size());
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view module = path.substr(0, slash), function = path.substr(slash + 1);
  if (!is_name(module) || !is_name(function)) return std::nullopt;
  return std::string(module) + "." + std::string(function);
}

// The methods of HTTP that this host knows and does not serve.
bool known_method(const std::string& method) {
  return is_one_of(method, {"GET", "HEAD", "PUT", "PATCH", "DELETE", "OPTIONS", "TRACE", "CONNECT"});
}

Decision decide(const RequestHead& head, int port, std::atomic<std::size_t>& running) {
  if (head.hosts.size() > 1) return error_reply(400, "A request must carry one Host field, not several.");
  // A target in absolute form names the host itself, in place of the Host field.
  std::string_view named;
  if (head.authority) {
    named = *head.authority;
  } else if (!head.hosts.empty()) {
    named = head.hosts.front();
  }
  if (!host_allowed(named)) {
    return error_reply(403, "Only requests addressed to 127.0.0.1 or localhost are served; the Host header must name one of them.");
  }
  if (head.method == "POST") {
    std::optional<Accepted> accepted;
    if (head.path == "/api/oa") {
      accepted = option_tools_call(running);
    } else if (auto name = entry_of(head.path)) {
      accepted = entry_call(std::move(*name), running);
    } else {
      return error_reply(404, nothing_here(head.path));
    }
    if (!origin_allowed(head.origins, port)) return error_reply(403, "Requests from other sites are refused.");
    return std::move(*accepted);
  }
  if (!known_method(head.method)) {
    return error_reply(501, "The method " + head.method + " is not one this host knows; only POST is served.");
  }
  // CONNECT names a host, not a path.
  if (head.method != "CONNECT" && head.path.rfind("/api/", 0) != 0) return error_reply(404, nothing_here(head.path));
  Reply r = error_reply(405, "Only POST is served at " + head.path + ".");
  r.allow_post = true;
  return r;
}

}  // namespace

Server::Server(ServerLimits limits) : limits_(limits) {
  common::keep_memory_warm();
  // A hundred workers' stacks would otherwise hold 800 MiB of address space that calls need.
  common::reserve_thread_stacks(kWorkerStack);
  front_ = std::make_unique<Front>(limits_, [this](const RequestHead& head) { return decide(head, port_, running_); });
}

Server::~Server() = default;

int Server::bind(int port) {
  port_ = front_->bind(port);
  return port_;
}

void Server::listen() {
  if (!stopped_) front_->run();
}

void Server::stop(Stopping how, std::chrono::milliseconds grace) {
  stopped_ = true;
  front_->stop(how, grace);
}

std::size_t Server::end_calls() {
  front_->close_workers();
  return running_.fetch_or(kClosed, std::memory_order_acq_rel) & ~kClosed;
}

namespace {

// The signal's own action, from the thread that took it: the process ends as it would have
// without StopSignals, and its parent sees the signal.
[[noreturn]] void end_by(int number) {
  std::signal(number, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, number);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  std::raise(number);
  std::_Exit(128 + number);
}

}  // namespace

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals_, &before_);
  signal_fd_ = ::signalfd(-1, &signals_, SFD_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  try {
    if (signal_fd_ >= 0 && wake_fd_ >= 0) {
      thread_ = common::start_thread("host-signals", [this](std::stop_token stop) { take(stop); });
      return;
    }
  } catch (const std::system_error&) {
  }
  // Nothing would take them: they act as before.
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

StopSignals::~StopSignals() {
  if (thread_.joinable()) {
    thread_.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t wrote = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

StopSignals::Watch StopSignals::watch(Server& server, std::chrono::milliseconds grace) {
  std::lock_guard lock(mutex_);
  server_ = &server;
  grace_ = grace;
  return Watch(*this);
}

StopSignals::Watch::~Watch() {
  std::lock_guard lock(signals_.mutex_);
  signals_.server_ = nullptr;
}

void StopSignals::take(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      // Short of memory for the wait, say: it is tried again in a moment.
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    if (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      taken(static_cast<int>(info.ssi_signo));
    }
  }
}

void StopSignals::taken(int number) {
  std::lock_guard lock(mutex_);
  if (server_ == nullptr || asked_) end_by(number);
  asked_ = true;
  std::cerr << fmt::format("Stopping: calls under way have {} s to end; a second signal ends the host at once.\n",
                           static_cast<double>(grace_.count()) / 1000.0)
            << std::flush;
  server_->stop(Stopping::kLetCallsEnd, grace_);
}

}  // namespace host
