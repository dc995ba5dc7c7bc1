// The page's entry: one record per mode, host key and base day, answered from memory, from
// the summary file, or as the progress of the background build that the call starts.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "breadth/fendrel.hpp"
#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/memory.hpp"
#include "common/setting.hpp"
#include "common/text/text.hpp"
#include "common/threads/threads.hpp"

namespace fendrel {

namespace {

// A failed build is answered this long before the next call builds again.
constexpr double kErrorHold = 300.0;
// Fewer sessions than this fail the build.
constexpr std::size_t kFewest = 60;
constexpr std::size_t kMaxKey = 64;

const char* phase_text(Phase p) {
  switch (p) {
    // A build waiting its turn reads as one at its start: the page knows no other state.
    case Phase::kQueued:
    case Phase::kBuilding:
      return "building";
    case Phase::kReady:
      return "ready";
    case Phase::kError:
      return "error";
  }
  return "error";
}

// One BuildState behind a lock of its own, so each change is one step for a reader.
class Record {
 public:
  explicit Record(BuildState s) : s_(std::move(s)) {}
  BuildState copy() const {
    std::lock_guard guard(lock_);
    return s_;
  }
  Phase phase() const {
    std::lock_guard guard(lock_);
    return s_.phase;
  }
  double at() const {
    std::lock_guard guard(lock_);
    return s_.at;
  }
  // A build that waits its turn, or one whose turn has come.
  void queue() {
    std::lock_guard guard(lock_);
    s_.phase = Phase::kQueued;
  }
  void begin(double at) {
    std::lock_guard guard(lock_);
    s_.phase = Phase::kBuilding;
    s_.at = at;
  }
  void progress(int done, int total) {
    std::lock_guard guard(lock_);
    s_.done = done;
    s_.total = total;
  }
  void ready(std::shared_ptr<const Json> data, double at) {
    std::lock_guard guard(lock_);
    s_.phase = Phase::kReady;
    s_.data = std::move(data);
    s_.at = at;
    s_.done = NEED;
  }
  void fail(std::string error, double at) {
    std::lock_guard guard(lock_);
    s_.phase = Phase::kError;
    s_.error = std::move(error);
    s_.at = at;
  }

 private:
  mutable std::mutex lock_;
  BuildState s_;
};

// One record of _STATE with what the map's bounds need to know of it.
struct Entry {
  std::shared_ptr<Record> record;
  std::stop_source stop;       // its build's; no state for a record loaded from a file
  std::uint64_t started = 0;   // order of the build's start
  std::uint64_t used = 0;      // order of the last call answered with it, or the build's end
};

// _STATE and _LOCK: state key -> entry. Only `get` adds entries; `get` and the end of a
// build remove them.
struct StateMap {
  std::mutex lock;
  std::map<std::string, Entry> records;
  std::uint64_t clock = 0;  // the orders of `started` and `used`
};

StateMap& STATE() {
  static StateMap s;
  return s;
}

// A build waiting its turn or running: its record, its body, and the stop its record's owner
// keeps.
struct Build {
  std::shared_ptr<Record> record;
  std::function<void(std::stop_token)> body;
  std::stop_source stop;
};

// The builds: at most BUILDS_AT_ONCE run, each on a thread kept so the process can stop and
// join it at exit; the others wait in the order they came, holding no thread. A thread whose
// build ends takes up the next waiting one, or ends and is joined by the next call that
// looks at the list. The last one to end gives the builds' freed memory back to the system,
// which the allocator would otherwise keep in the threads' heaps.
class Builds {
 public:
  ~Builds() { stop_all(); }

  // The record as its build started or took its place in line, copied before any thread
  // can change it.
  BuildState start(Build build) {
    std::lock_guard guard(lock_);
    reap_locked();
    if (busy_ >= BUILDS_AT_ONCE) {
      build.record->queue();
      BuildState answer = build.record->copy();
      waiting_.push_back(std::move(build));
      return answer;
    }
    BuildState answer = build.record->copy();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    running_.push_back({common::start_thread("fendrel",
                                             [this, build = std::move(build), finished](std::stop_token exiting) mutable {
                                               work(std::move(build), exiting);
                                               finished->store(true);
                                             }),
                        finished});
    ++busy_;
    ++started_;
    return answer;
  }
  // Joins the threads that have ended and drops the waiting builds that were stopped; the
  // number of builds running.
  std::size_t reap() {
    std::lock_guard guard(lock_);
    reap_locked();
    return busy_;
  }
  std::size_t waiting() {
    std::lock_guard guard(lock_);
    reap_locked();
    return waiting_.size();
  }
  void stop_all() {
    std::list<Running> running;
    std::deque<Build> waiting;
    {
      std::lock_guard guard(lock_);
      running.swap(running_);
      waiting.swap(waiting_);
    }
    for (auto& r : running) r.thread.request_stop();
    running.clear();
  }
  std::size_t started() {
    std::lock_guard guard(lock_);
    return started_;
  }

 private:
  struct Running {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  // Runs `build`, then each waiting build in turn until none is left or the process exits.
  // A stop of the thread (at exit) reaches each body through its own stop as well.
  void work(Build build, std::stop_token exiting) {
    while (build.body) {
      {
        std::stop_source own = build.stop;
        std::stop_callback relay(exiting, [&own] { own.request_stop(); });
        build.body(own.get_token());
      }
      build = next(exiting);
    }
    if (!exiting.stop_requested() && idle()) common::give_back_memory();
  }
  bool idle() {
    std::lock_guard guard(lock_);
    return busy_ == 0 && waiting_.empty();
  }
  // The next waiting build, begun; none when none waits or the process exits, and this
  // thread's build no longer counts as running.
  Build next(const std::stop_token& exiting) {
    std::lock_guard guard(lock_);
    reap_locked();
    if (exiting.stop_requested() || waiting_.empty()) {
      --busy_;
      return {};
    }
    Build build = std::move(waiting_.front());
    waiting_.pop_front();
    build.record->begin(common::now());
    ++started_;
    return build;
  }
  void reap_locked() {
    running_.remove_if([](const Running& r) { return r.finished->load(); });  // joins them
    std::erase_if(waiting_, [](const Build& b) { return b.stop.stop_requested(); });
  }

  std::mutex lock_;
  std::list<Running> running_;
  std::deque<Build> waiting_;
  std::size_t busy_ = 0;  // builds running, each on one of running_'s threads
  std::size_t started_ = 0;
};

Builds& BUILDS() {
  static Builds b;
  return b;
}

common::Guarded<detail::Readers>& readers() {
  static common::Guarded<detail::Readers> r{{ellswin::cm_bhav, ellswin::bse_bhav}};
  return r;
}

void check_args(const std::string& key, const std::string& base_day) {
  if (!common::parse_iso_day(base_day)) throw common::ValueError("'" + base_day + "' is not a day (YYYY-MM-DD).");
  const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (key.empty() || key.size() > kMaxKey || !plain) {
    throw common::ValueError("A breadth key is 1 to 64 letters, digits, '_' or '-'.");
  }
}

// The summary in the file when it is readable, valid and of this version; else none.
std::shared_ptr<const Json> read_summary(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (!(in && text << in.rdbuf())) return nullptr;
  try {
    Json parsed = common::parse(text.str(), common::Tokens::kAllow);
    if (!parsed.is_object() || common::get(parsed, "v") != Json(VERSION)) return nullptr;
    return std::make_shared<const Json>(std::move(parsed));
  } catch (const common::ValueError&) {
    return nullptr;
  }
}

// Written under a name of its own in the same folder and renamed over the old file, so no
// reader ever finds half a summary.
void write_summary(const std::filesystem::path& path, const Json& summary) {
  static std::atomic<unsigned> serial{0};
  common::WriteOptions compact = common::compact_text();
  compact.non_finite = common::NonFinite::kNull;
  std::filesystem::path part = path;
  part += ".part" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  std::error_code ec;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << common::dump(summary, compact);
    if (out.flush()) std::filesystem::rename(part, path, ec);
    else ec = std::make_error_code(std::errc::io_error);
  }
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    throw common::ValueError("Could not write the breadth summary " + path.string() + ": " + ec.message() + ".");
  }
}

// The text of a failure; its type's name when the text is empty.
std::string failure_text(const std::exception& e) {
  if (*e.what()) return e.what();
  return common::error_type_name(e);
}

struct Job {
  std::string state_key;
  std::string base_day;
  Mode mode;
  std::string source;
  GroupsFn groups;
  std::optional<std::filesystem::path> path;  // none in MOCK mode
};

bool unfinished(Phase p) { return p == Phase::kQueued || p == Phase::kBuilding; }

// Drops the same mode and host key's records of other base days, all but their unfinished
// builds, of which the newest BUILDS_PER_KEY - 1 go on (a later call for their day takes them
// up again) and the others are stopped (a waiting one never starts).
void evict(std::map<std::string, Entry>& records, const std::string& prefix, const std::string& keep) {
  std::vector<std::map<std::string, Entry>::iterator> running;
  for (auto it = records.lower_bound(prefix); it != records.end() && it->first.rfind(prefix, 0) == 0;) {
    if (it->first == keep) {
      ++it;
    } else if (unfinished(it->second.record->phase())) {
      running.push_back(it++);
    } else {
      it = records.erase(it);
    }
  }
  if (running.size() < BUILDS_PER_KEY) return;
  std::sort(running.begin(), running.end(), [](auto a, auto b) { return a->second.started < b->second.started; });
  for (std::size_t i = 0; i + BUILDS_PER_KEY <= running.size(); ++i) {
    running[i]->second.stop.request_stop();
    records.erase(running[i]);
  }
}

// Keeps the KEPT_SUMMARIES most recently used summaries in memory (and `keep`'s); the
// others are read back from their files when next asked. Failures past their hold go too.
void bound(StateMap& state, const std::string& keep) {
  std::vector<std::map<std::string, Entry>::iterator> ready;
  std::size_t room = KEPT_SUMMARIES;
  const double now = common::now();
  for (auto it = state.records.begin(); it != state.records.end();) {
    const Phase phase = it->second.record->phase();
    if (it->first != keep && phase == Phase::kError && now - it->second.record->at() >= kErrorHold) {
      it = state.records.erase(it);
      continue;
    }
    if (phase == Phase::kReady) {
      if (it->first == keep) --room;
      else ready.push_back(it);
    }
    ++it;
  }
  if (ready.size() <= room) return;
  std::sort(ready.begin(), ready.end(), [](auto a, auto b) { return a->second.used < b->second.used; });
  for (std::size_t i = 0; i < ready.size() - room; ++i) state.records.erase(ready[i]);
}

// A build's summary made ready under _LOCK, as the newest one, so no call ever sees more
// than KEPT_SUMMARIES in memory.
void publish(const std::string& state_key, Record& st, std::shared_ptr<const Json> summary) {
  std::lock_guard guard(STATE().lock);
  st.ready(std::move(summary), common::now());
  auto it = STATE().records.find(state_key);
  if (it == STATE().records.end() || it->second.record.get() != &st) return;
  it->second.used = ++STATE().clock;
  bound(STATE(), "");
}

// The build thread's body.
void run(const Job& job, Record& st, std::stop_token stop) {
  try {
    const Progress progress = [&st](int done, int total) { st.progress(done, total); };
    const detail::Readers r = readers().get();
    const Sessions sessions = job.mode == Mode::kMock
                                  ? _load_mock(job.base_day, progress, stop)
                                  : _load_real(job.base_day, progress, job.source == "bse" ? r.bse : r.nse, stop);
    if (stop.stop_requested()) return;
    if (sessions.size() < kFewest) {
      throw ellswin::NseError("Only " + std::to_string(sessions.size()) + " sessions of " +
                              common::ascii_upper(job.source) + " bhavcopy could be read.");
    }
    const Json groups = job.groups ? job.groups() : Json::object();
    auto summary = std::make_shared<const Json>(build(sessions, groups));
    if (job.path) {
      if (stop.stop_requested()) return;
      write_summary(*job.path, *summary);
    }
    publish(job.state_key, st, std::move(summary));
  } catch (const std::exception& e) {
    st.fail(failure_text(e), common::now());
  }
}

BuildState building_record() {
  BuildState s;
  s.at = common::now();
  return s;
}

BuildState file_record(std::shared_ptr<const Json> data) {
  BuildState s;
  s.form = BuildState::Form::kFile;
  s.phase = Phase::kReady;
  s.data = std::move(data);
  s.at = common::now();
  s.done = NEED;
  return s;
}

}  // namespace

Json BuildState::to_json() const {
  const Json summary = data ? *data : Json(nullptr);
  if (form == Form::kFile) {
    return {{"state", phase_text(phase)}, {"data", summary}, {"at", at}, {"done", done}, {"total", total}};
  }
  return {{"state", phase_text(phase)}, {"done", done}, {"total", total}, {"at", at}, {"data", summary}, {"error", error}};
}

BuildState get(const std::string& key, const std::string& base_day, Mode mode, GroupsFn groups,
               const std::string& source) {
  check_args(key, base_day);
  const std::string prefix = std::string(mode == Mode::kMock ? "mock" : "nse") + "|" + key + "|";
  const std::string state_key = prefix + base_day;
  Job job{state_key, base_day, mode, source, std::move(groups), std::nullopt};
  BUILDS().reap();
  std::shared_ptr<Record> st;
  std::stop_source stop;
  {
    std::lock_guard guard(STATE().lock);
    StateMap& state = STATE();
    if (auto it = state.records.find(state_key); it != state.records.end()) {
      BuildState now = it->second.record->copy();
      if (now.phase != Phase::kError || common::now() - now.at < kErrorHold) {
        it->second.used = ++state.clock;
        return now;
      }
    }
    if (mode == Mode::kReal) {
      job.path = ellswin::_cache_path("breadth_" + base_day + "_" + key + ".json");
      if (auto data = read_summary(*job.path)) {
        auto loaded = std::make_shared<Record>(file_record(std::move(data)));
        state.records[state_key] = Entry{loaded, std::stop_source(std::nostopstate), 0, ++state.clock};
        bound(state, state_key);
        return loaded->copy();
      }
    }
    st = std::make_shared<Record>(building_record());
    const std::uint64_t order = ++state.clock;
    state.records[state_key] = Entry{st, stop, order, order};
    evict(state.records, prefix, state_key);
    bound(state, state_key);
  }
  try {
    return BUILDS().start({st, [job = std::move(job), st](std::stop_token token) { run(job, *st, token); }, stop});
  } catch (const std::system_error& e) {
    std::lock_guard guard(STATE().lock);
    if (auto it = STATE().records.find(state_key); it != STATE().records.end() && it->second.record == st) {
      STATE().records.erase(it);
    }
    throw common::ValueError(std::string("The breadth build could not start: ") + e.what() + ".");
  }
}

void stop_builds() { BUILDS().stop_all(); }

namespace detail {

void set_readers(Readers r) {
  if (!r.nse) r.nse = ellswin::cm_bhav;
  if (!r.bse) r.bse = ellswin::bse_bhav;
  readers().set(std::move(r));
}

void reset_state() {
  stop_builds();
  std::lock_guard guard(STATE().lock);
  STATE().records.clear();
}

std::size_t builds_started() { return BUILDS().started(); }

std::size_t builds_running() { return BUILDS().reap(); }

std::size_t builds_waiting() { return BUILDS().waiting(); }

std::size_t summaries_held() {
  std::lock_guard guard(STATE().lock);
  return static_cast<std::size_t>(std::count_if(STATE().records.begin(), STATE().records.end(), [](const auto& e) {
    return e.second.record->phase() == Phase::kReady;
  }));
}

std::size_t records_held() {
  std::lock_guard guard(STATE().lock);
  return STATE().records.size();
}

}  // namespace detail

}  // namespace fendrel
