// The served host on 127.0.0.1: POST /api/<module>/<function> with a JSON array of
// arguments, and POST /api/oa with one option-tools request body. Every reply is JSON.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/front/front.hpp"
#include "host/front/limits.hpp"

namespace host {

class Server {
 public:
  explicit Server(ServerLimits limits = {});
  ~Server();

  // Binds 127.0.0.1:port (0 picks a free port) and returns the port bound, or -1.
  int bind(int port);
  // Serves until stop() from another thread.
  void listen();
  // Ends listen() wherever that thread is: not yet started, starting or serving; with
  // kLetCallsEnd once the requests under way are answered, within `grace`.
  void stop(Stopping how = Stopping::kAtOnce, std::chrono::milliseconds grace = kStopGrace);
  // Once listen() has returned: no call is taken or starts from now on; the calls still
  // running (after a stop whose grace ran out, those it left), for the stop to decide whether
  // to wait for them.
  std::size_t end_calls();

 private:
  ServerLimits limits_;
  // Before front_: its calls count here until joined, with a mark once no call may start.
  std::atomic<std::size_t> running_{0};
  std::unique_ptr<Front> front_;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
};

// SIGTERM and SIGINT end a served host cleanly. Made before any thread starts, it blocks both
// in the calling thread, and so in every thread started after it, and takes them on a thread
// of its own, never in a handler. The first asks the server watched to stop, letting calls in
// flight end within the grace; a signal while no server is watched, or a second one, ends the
// process at once by that signal's own action, as it would have ended without this. Once it
// goes, both signals act as before.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // While it lives, a first signal stops the server; it goes before the server does.
  class Watch {
   public:
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    friend class StopSignals;
    explicit Watch(StopSignals& signals) : signals_(signals) {}
    StopSignals& signals_;
  };
  [[nodiscard]] Watch watch(Server& server, std::chrono::milliseconds grace = kStopGrace);

 private:
  void take(const std::stop_token& stop);
  void taken(int number);

  sigset_t signals_{};
  sigset_t before_{};
  int signal_fd_ = -1;
  int wake_fd_ = -1;
  std::mutex mutex_;  // server_, grace_, asked_
  Server* server_ = nullptr;
  std::chrono::milliseconds grace_ = kStopGrace;
  bool asked_ = false;  // the server was asked to stop
  std::jthread thread_;
};

}  // namespace host
