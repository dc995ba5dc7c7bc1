// A stand-in MetaTrader 5 for tests: a temporary computer (HOME and APPDATA pointed at
// temporary folders) with MT5's folder layouts, and a fake Ostrevane-Bridge EA that writes
// the bridge files the way the real EA does.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "common/time/clock.hpp"

namespace testing_support {

namespace fs = std::filesystem;

// The two layouts of a Wine user's application-data folder.
enum class WineLayout { kAppDataRoaming, kApplicationData };

// HOME, APPDATA, ProgramFiles and ProgramFiles(x86) point into a fresh temporary folder for
// the object's life (the two program-files variables start unset); all are restored after.
class Mt5Computer {
 public:
  Mt5Computer();
  ~Mt5Computer();
  Mt5Computer(const Mt5Computer&) = delete;
  Mt5Computer& operator=(const Mt5Computer&) = delete;

  const fs::path& root() const { return root_; }
  fs::path home() const { return root_ / "home"; }
  fs::path roaming() const { return root_ / "roaming"; }

  // Creates the folder (and its parents) and returns it.
  static fs::path make_dir(const fs::path& p);
  // A regular file with `text`, its folder created.
  static fs::path make_file(const fs::path& p, std::string_view text);

  // APPDATA/MetaQuotes/Terminal/Common/Files, created.
  fs::path roaming_common() const;
  // APPDATA/MetaQuotes/Terminal/<terminal>/MQL5/Experts, created.
  fs::path roaming_experts(std::string_view terminal) const;
  // HOME/Library/Application Support/<bundle>/drive_c (bundle may hold "/"), created.
  fs::path wine_root(std::string_view bundle) const;
  // <drive_c>/users/<user>/<layout>/MetaQuotes/Terminal/Common/Files, created.
  static fs::path wine_common(const fs::path& drive_c, std::string_view user, WineLayout layout);
  // <drive_c>/users/<user>/<layout>/MetaQuotes/Terminal/<terminal>/MQL5/Experts, created.
  static fs::path wine_experts(const fs::path& drive_c, std::string_view user, WineLayout layout,
                               std::string_view terminal);

 private:
  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The keys the EA writes into status.txt, in its order.
struct EaStatus {
  std::string ea = "Ostrevane-Bridge 1.0";
  std::optional<std::string> utc;  // none: the heartbeat of the write
  std::string server = "Demo-Server";
  std::string company = "Demo Broker Ltd";
  std::string login = "5012345";
  std::string currency = "USD";
  std::string connected = "1";
};

// One candle request as the EA reads it from request.txt ("id|SYMBOL|TF|COUNT|BEFORE" and,
// when re-sent after "WAIT", the time of sending).
struct RatesRequest {
  std::string line;  // as written, without its line end
  std::string id;
  std::string symbol;
  std::string timeframe;
  std::int64_t count = 0;
  std::int64_t before = 0;
  std::optional<std::int64_t> resent_at;
};

// The texts the EA writes into rates_<id>.csv for one request, one per pass (the last one
// stays); none is silence.
struct RatesAnswer {
  std::vector<std::string> writes;
};
using RatesHandler = std::function<RatesAnswer(const RatesRequest&)>;

struct Bar {
  std::int64_t time = 0;
  double open = 0, high = 0, low = 0, close = 0, volume = 0;
};

// Answer texts as the EA writes them.
std::string rates_ok(const RatesRequest& request, std::string_view broker_symbol, std::string_view digits,
                     const std::vector<Bar>& bars);
std::string rates_wait(const RatesRequest& request);
std::string rates_error(const RatesRequest& request, std::string_view text);
// `count` bars of the request's timeframe ending before its BEFORE (or the clock), with
// prices drawn from the symbol's name, so every run gives the same candles.
std::vector<Bar> made_up_bars(const RatesRequest& request);
// The seconds of an MT5 timeframe (M1, M15, H1, H4, D1, W1, MN1); 60 for one it does not know.
std::int64_t timeframe_seconds(std::string_view timeframe);

// One ticks.txt line's fields after the symbol it answers: "broker|bid|ask|last|utc|volume".
struct Tick {
  std::string broker;
  std::string bid = "0";
  std::string ask = "0";
  std::string last = "0";
  std::string utc = "1800000000";
  std::string volume = "0";
};

// How the EA's loop is driven.
enum class Pace {
  // The loop installs a clock of its own: each sleep on it moves time on and waits for one
  // pass of the EA, so a poll always sees the EA's work since the last one and no test
  // waits for real seconds.
  kClock,
  // The loop passes about every millisecond on its own, against the real clock.
  kRealTime,
};

// The Ostrevane-Bridge EA of the terminal whose Common Files folder is given.
class FakeEa {
 public:
  explicit FakeEa(fs::path common_files);
  ~FakeEa();
  FakeEa(const FakeEa&) = delete;
  FakeEa& operator=(const FakeEa&) = delete;

  // The bridge folder, Common Files/Ostrevane (created).
  const fs::path& folder() const { return folder_; }

  // status.txt as the EA writes it, written `age` seconds before common::now(): the
  // heartbeat and the file's time both say so unless `status.utc` is given.
  void beat(double age = 0.0, const EaStatus& status = {}) const;
  // status.txt with exactly `text`, its file time `written` (epoch seconds).
  void write_status_text(std::string_view text, double written) const;

  // How the loop answers requests; by default OK with made_up_bars, broker symbol = symbol
  // and 5 digits.
  void on_rates(RatesHandler handler);
  // ticks.txt lines the loop writes for `symbol` while watch.txt lists it (in the order added).
  void add_tick(const std::string& symbol, Tick tick);
  // ticks.txt written as `text` on every pass (from the next one on) instead of from the
  // watch list.
  void set_ticks_text(std::string text);
  // symbols.txt with exactly `text`.
  void write_symbols(std::string_view text) const;

  // Starts the loop on a thread: a pass answers a new request.txt and rewrites ticks.txt.
  // Also run at destruction: stop() joins the thread and restores the clock.
  void start(Pace pace);
  void stop();
  // One pass on the caller's thread.
  void pass();
  // The requests read so far, in order.
  std::vector<RatesRequest> requests() const;
  // The symbols of watch.txt at the last pass.
  std::vector<std::string> watched() const;

 private:
  class PacedClock;

  void answer_request();
  void write_ticks();
  void loop(std::stop_token stop);
  // From the paced clock: asks for one pass and waits for it.
  void pass_now();

  fs::path folder_;
  mutable std::mutex mutex_;
  RatesHandler handler_;
  std::string last_request_;
  std::string answer_file_;
  std::vector<std::string> pending_;
  std::vector<RatesRequest> requests_;
  std::vector<std::pair<std::string, Tick>> ticks_;
  std::optional<std::string> ticks_text_;
  std::vector<std::string> watched_;

  Pace pace_ = Pace::kRealTime;
  std::condition_variable_any wake_;
  std::uint64_t asked_ = 0;
  std::uint64_t done_ = 0;
  std::condition_variable_any passed_;
  std::shared_ptr<common::Clock> previous_clock_;
  bool clock_installed_ = false;
  std::jthread thread_;
};

// Sets a file's modification time in epoch seconds with fraction.
void set_file_time(const fs::path& file, double epoch_seconds);

}  // namespace testing_support
