/*
 * Plays the terminal side of a file exchange for tests. Mt5Computer sets up a temporary home with
 * its environment variables and the folders of an installation, and FakeEa works in the Ostrevane
 * folder below a common files folder. Its thread makes passes, each of which reads request.txt and
 * watch.txt and writes rates and ticks. It runs either freely or once per sleep on PacedClock,
 * which hands every sleep to pass_now() and waits for the loop to report the pass done. The free
 * functions at the end build answer texts and bars for rate handlers.
 */
#include "testing/fake_ea.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/time/clock.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"

namespace testing_support {

namespace {

// All four are saved and unset, but only HOME and APPDATA get new values, so the program folders
// of the real machine stay out of a test.
constexpr const char* kVariables[] = {"HOME", "APPDATA", "ProgramFiles", "ProgramFiles(x86)"};

std::string_view layout_folder(WineLayout layout) {
  return layout == WineLayout::kAppDataRoaming ? "AppData/Roaming" : "Application Data";
}

void write_whole(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Writing to a stream that failed to open leaves it failed, so this one check covers both steps.
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::optional<std::string> read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A missing file differs from an empty one: write_ticks() writes no made-up ticks without
  // watch.txt, but an empty ticks.txt for an empty one.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string first_line(const std::string& text) {
  const std::size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

RatesRequest parse_request(const std::string& text) {
  RatesRequest r;
  r.line = first_line(text);
  const auto fields = common::split(r.line, '|');
  // "7|EURUSD|M5|300|0" gives id 7, symbol EURUSD, timeframe M5, count 300 and before 0. With
  // fewer than five fields only the line is kept, and a number that cannot be parsed becomes 0. A
  // sixth field is optional.
  if (fields.size() >= 5) {
    r.id = std::string(fields[0]);
    r.symbol = std::string(fields[1]);
    r.timeframe = std::string(fields[2]);
    r.count = common::parse_integer(fields[3]).value_or(0);
    r.before = common::parse_integer(fields[4]).value_or(0);
  }
  if (fields.size() >= 6) r.resent_at = common::parse_integer(fields[5]);
  return r;
}

// A stable number from a name, for made-up prices.
std::uint64_t name_hash(std::string_view name) {
  // The product wraps as unsigned arithmetic, and the cast makes bytes above 127 hash alike
  // whether char is signed or not.
  std::uint64_t h = 1469598103934665603ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

RatesAnswer default_answer(const RatesRequest& request) {
  return {{rates_ok(request, request.symbol, "5", made_up_bars(request))}};
}

}  // namespace

// A clock whose sleeps each wait for one pass of the EA.
class FakeEa::PacedClock final : public common::Clock {
 public:
  PacedClock(FakeEa& ea, double start) : ea_(ea), now_(start) {}

  double now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  bool sleep_for(double seconds, std::stop_token stop) override {
    if (stop.stop_requested()) return false;
    {
      std::lock_guard lock(mutex_);
      if (seconds > 0) now_ += seconds;
    }
    // mutex_ must be free here. The pass runs on the EA's thread and may call common::now(), which
    // locks this same clock; holding the lock would stall both until pass_now() gives up.
    ea_.pass_now();
    return !stop.stop_requested();
  }

 private:
  FakeEa& ea_;
  std::mutex mutex_;
  double now_;
};

Mt5Computer::Mt5Computer() {
  static std::atomic<int> serial{0};
  // The process id keeps parallel test programs apart and the serial keeps objects within one
  // program apart. Removing the folder first clears what an earlier process with the same id may
  // have left.
  root_ = fs::temp_directory_path() /
          ("mt5-computer-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  fs::remove_all(root_);
  make_dir(home());
  make_dir(roaming());
  for (const char* name : kVariables) {
    const char* old = std::getenv(name);
    // The value is copied before unsetenv, which may invalidate the pointer from getenv. An empty
    // optional records that the variable was not set, so the destructor unsets it instead of
    // leaving it blank.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::unsetenv(name);
  }
  ::setenv("HOME", home().c_str(), 1);
  ::setenv("APPDATA", roaming().c_str(), 1);
}

Mt5Computer::~Mt5Computer() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  // With an error code the removal does not throw, which would end the program from a destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

// Returns the path it created, so the folder methods below create their folder on disk each time
// they are called, even the const ones.
fs::path Mt5Computer::make_dir(const fs::path& p) {
  fs::create_directories(p);
  return p;
}

fs::path Mt5Computer::make_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  write_whole(p, text);
  return p;
}

fs::path Mt5Computer::roaming_common() const {
  return make_dir(roaming() / "MetaQuotes" / "Terminal" / "Common" / "Files");
}

fs::path Mt5Computer::roaming_experts(std::string_view terminal) const {
  return make_dir(roaming() / "MetaQuotes" / "Terminal" / terminal / "MQL5" / "Experts");
}

fs::path Mt5Computer::wine_root(std::string_view bundle) const {
  return make_dir(home() / "Library" / "Application Support" / bundle / "drive_c");
}

fs::path Mt5Computer::wine_common(const fs::path& drive_c, std::string_view user, WineLayout layout) {
  return make_dir(drive_c / "users" / user / layout_folder(layout) / "MetaQuotes" / "Terminal" / "Common" /
                  "Files");
}

fs::path Mt5Computer::wine_experts(const fs::path& drive_c, std::string_view user, WineLayout layout,
                                   std::string_view terminal) {
  return make_dir(drive_c / "users" / user / layout_folder(layout) / "MetaQuotes" / "Terminal" / terminal /
                  "MQL5" / "Experts");
}

FakeEa::FakeEa(fs::path common_files)
    : folder_(Mt5Computer::make_dir(common_files / "Ostrevane")), handler_(default_answer) {}

// The thread uses the members, and an installed PacedClock refers to this object, so both must go
// before the members do.
FakeEa::~FakeEa() { stop(); }

void FakeEa::beat(double age, const EaStatus& status) const {
  // The age dates both the utc line and the file's own time. At 1000.5 with age 10, the text says
  // 990 and the file time is 990.5. A given status.utc replaces only the text.
  const double written = common::now() - age;
  const std::string utc = status.utc ? *status.utc : std::to_string(static_cast<long long>(std::floor(written)));
  const std::string text = "ea=" + status.ea + "\nutc=" + utc + "\nserver=" + status.server +
                           "\ncompany=" + status.company + "\nlogin=" + status.login +
                           "\ncurrency=" + status.currency + "\nconnected=" + status.connected + "\n";
  write_status_text(text, written);
}

void FakeEa::write_status_text(std::string_view text, double written) const {
  const fs::path file = folder_ / "status.txt";
  write_whole(file, text);
  // This must follow the write, which would otherwise reset the file's time to the real present.
  set_file_time(file, written);
}

void FakeEa::on_rates(RatesHandler handler) {
  std::lock_guard lock(mutex_);
  // The new handler serves the next new request; pieces already waiting in pending_ are still
  // written.
  handler_ = std::move(handler);
}

void FakeEa::add_tick(const std::string& symbol, Tick tick) {
  std::lock_guard lock(mutex_);
  ticks_.emplace_back(symbol, std::move(tick));
}

void FakeEa::set_ticks_text(std::string text) {
  std::lock_guard lock(mutex_);
  ticks_text_ = std::move(text);
}

void FakeEa::write_symbols(std::string_view text) const { write_whole(folder_ / "symbols.txt", text); }

void FakeEa::start(Pace pace) {
  // Ending an earlier run first lets start() be called again, and keeps a second PacedClock from
  // being stacked on the first.
  stop();
  pace_ = pace;
  if (pace == Pace::kClock) {
    // Starting from the present common::now() avoids a jump in time. A sleep that begins before
    // the thread is up is not lost, because the loop compares asked_ with done_ before it waits.
    previous_clock_ = common::set_clock(std::make_shared<PacedClock>(*this, common::now()));
    clock_installed_ = true;
  }
  thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
}

void FakeEa::stop() {
  // On its way out the loop marks every asked pass as done, which frees a thread sleeping in
  // pass_now(). The flag below makes a repeated stop() harmless to the clock in use.
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  thread_ = std::jthread();
  if (clock_installed_) {
    common::set_clock(previous_clock_);
    clock_installed_ = false;
  }
}

void FakeEa::pass() {
  answer_request();
  write_ticks();
}

std::vector<RatesRequest> FakeEa::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeEa::watched() const {
  std::lock_guard lock(mutex_);
  return watched_;
}

void FakeEa::answer_request() {
  const auto text = read_whole(folder_ / "request.txt");
  std::unique_lock lock(mutex_);
  // The whole text is compared, so a request left in the folder is answered once, while the same
  // request with a changed resend field counts as new.
  if (text && *text != last_request_) {
    last_request_ = *text;
    RatesRequest request = parse_request(*text);
    requests_.push_back(request);
    // The handler runs on a copy without the lock, so it may call methods that take mutex_, such
    // as requests() or on_rates().
    RatesHandler handler = handler_;
    lock.unlock();
    RatesAnswer answer = handler(request);
    lock.lock();
    // Pieces of an earlier answer that are still unwritten are dropped here.
    pending_ = std::move(answer.writes);
    answer_file_ = "rates_" + request.id + ".csv";
  }
  // Each pass writes one piece over the same file. An answer of WAIT and then OK therefore shows
  // WAIT after this pass and OK after the next.
  if (pending_.empty()) return;
  const std::string write = pending_.front();
  pending_.erase(pending_.begin());
  write_whole(folder_ / answer_file_, write);
}

void FakeEa::write_ticks() {
  const auto watch = read_whole(folder_ / "watch.txt");
  std::lock_guard lock(mutex_);
  watched_.clear();
  if (watch) {
    std::istringstream in(*watch);
    for (std::string line; std::getline(in, line);) watched_.push_back(line);
  }
  // A fixed text takes precedence over the added ticks and is written even without watch.txt.
  if (ticks_text_) {
    write_whole(folder_ / "ticks.txt", *ticks_text_);
    return;
  }
  if (!watch) return;
  std::string text;
  // Lines follow the order of the watch list, then the order in which ticks were added. A symbol
  // with several ticks gets several lines, and one without any gets none.
  for (const auto& symbol : watched_) {
    for (const auto& [wanted, t] : ticks_) {
      if (wanted != symbol) continue;
      text += wanted + "|" + t.broker + "|" + t.bid + "|" + t.ask + "|" + t.last + "|" + t.utc + "|" + t.volume + "\n";
    }
  }
  write_whole(folder_ / "ticks.txt", text);
}

void FakeEa::loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::uint64_t target = 0;
    {
      std::unique_lock lock(mutex_);
      const auto asked = [&] { return asked_ > done_; };
      // Paced by the clock, the loop passes only when asked. Otherwise it passes about every
      // millisecond, or sooner when asked.
      if (pace_ == Pace::kClock) {
        wake_.wait(lock, stop, asked);
      } else {
        wake_.wait_for(lock, stop, std::chrono::milliseconds(1), asked);
      }
      if (stop.stop_requested()) break;
      // The target is taken before the pass, so a sleeper that arrives during it is not counted as
      // served. If asked_ goes from 3 to 4 meanwhile, done_ becomes 3 and the loop passes again
      // for ticket 4.
      target = asked_;
    }
    pass();
    {
      std::lock_guard lock(mutex_);
      done_ = std::max(done_, target);
    }
    passed_.notify_all();
  }
  // Nobody waits for a pass that will not come.
  {
    std::lock_guard lock(mutex_);
    done_ = asked_;
  }
  passed_.notify_all();
}

void FakeEa::pass_now() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = ++asked_;
  wake_.notify_all();
  // The wait releases mutex_, which the pass needs. After ten real seconds it returns without an
  // error, so a sleep cannot hang a test when no thread is running.
  passed_.wait_for(lock, std::chrono::seconds(10), [&] { return done_ >= ticket; });
}

std::string rates_ok(const RatesRequest& request, std::string_view broker_symbol, std::string_view digits,
                     const std::vector<Bar>& bars) {
  // For id 7 the head line is "#7|OK|EURUSD|0|5". The bars below it have five decimals whatever
  // `digits` says.
  std::string text = "#" + request.id + "|OK|" + std::string(broker_symbol) + "|0|" + std::string(digits) + "\n";
  for (const Bar& b : bars) {
    fmt::format_to(std::back_inserter(text), "{},{:.5f},{:.5f},{:.5f},{:.5f},{:.0f}\n", b.time, b.open, b.high,
                   b.low, b.close, b.volume);
  }
  return text;
}

std::string rates_wait(const RatesRequest& request) { return "#" + request.id + "|WAIT\n"; }

std::string rates_error(const RatesRequest& request, std::string_view text) {
  return "#" + request.id + "|ERROR|" + std::string(text) + "\n";
}

std::int64_t timeframe_seconds(std::string_view timeframe) {
  // Months come first because the switch reads a leading M as minutes. M15 gives 900 and H4 gives
  // 14400; an unknown letter or a number outside 1 to 1000 falls back to 60.
  if (timeframe == "MN1") return 30 * 86400;
  if (timeframe.size() < 2) return 60;
  const auto n = common::parse_integer(timeframe.substr(1));
  if (!n || *n <= 0 || *n > 1000) return 60;
  switch (timeframe[0]) {
    case 'M': return 60 * *n;
    case 'H': return 3600 * *n;
    case 'D': return 86400 * *n;
    case 'W': return 604800 * *n;
    default: return 60;
  }
}

std::vector<Bar> made_up_bars(const RatesRequest& request) {
  const std::int64_t step = timeframe_seconds(request.timeframe);
  const auto end = request.before > 0 ? request.before : static_cast<std::int64_t>(std::floor(common::now()));
  // Picks the last bar that opens before `end`. With a step of 60, an end of 1000 gives 960, and
  // an end of exactly 960 gives 900, so the bar at `before` itself is left out.
  const std::int64_t last = common::floor_div(end - 1, step) * step;
  const std::int64_t count = std::clamp<std::int64_t>(request.count, 0, 100000);
  // The remainder is 0 to 9899, so a symbol's base price lies between 1.00 and 99.99 and is the
  // same in every run.
  const double base = 1.0 + static_cast<double>(name_hash(request.symbol) % 9900) / 100.0;
  std::vector<Bar> bars;
  bars.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const double x = static_cast<double>(i);
    const double open = base * (1.0 + 0.01 * std::sin(x * 0.1));
    const double close = open * (1.0 + 0.001 * std::cos(x));
    // Times ascend to `last`: three bars ending at 960 open at 840, 900 and 960. Prices depend on
    // the position i, not on the time, so another count gives the same moment other prices.
    bars.push_back({last - (count - 1 - i) * step, open, std::max(open, close) * 1.0005,
                    std::min(open, close) * 0.9995, close, static_cast<double>(100 + (i * 37) % 900)});
  }
  return bars;
}

void set_file_time(const fs::path& file, double epoch_seconds) {
  // Rounding down keeps the nanoseconds from being negative even before 1970: -0.5 becomes second
  // -1 plus 500000000.
  const double whole = std::floor(epoch_seconds);
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(whole);
  times[0].tv_nsec = static_cast<long>((epoch_seconds - whole) * 1e9);
  // The first entry is the access time and the second the modification time.
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + file.string());
  }
}

}  // namespace testing_support
