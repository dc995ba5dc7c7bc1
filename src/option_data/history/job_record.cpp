/*
 * Keeps what is known about background jobs and runs them: a record holds a job's fields and
 * result, a registry holds the records by key, and a thread list owns the running threads. Records
 * are written by the job and read by others, so their fields and snapshots are reached under the
 * record's own mutex. Threads are joined outside the list's lock, so a slow job does not block a
 * new launch.
 */
#include "option_data/history/job_record.hpp"

#include <atomic>
#include <exception>

#include "option_data/recorder/outside_calls.hpp"

namespace quendal {

common::Json JobRecord::view() const {
  std::lock_guard guard(mutex_);
  common::Json out = fields_;
  // The field only signals that snapshots belong in the view; the list itself is built from
  // `snaps_`, which must be set by then.
  if (out.contains("snaps")) {
    common::Json list = common::Json::array();
    for (const SnapshotPtr& s : *snaps_) list.push_back(to_json(*s));
    out["snaps"] = std::move(list);
  }
  return out;
}

common::Json JobRecord::get(const std::string& key) const {
  std::lock_guard guard(mutex_);
  return common::get(fields_, key);
}

std::string JobRecord::state() const {
  common::Json s = get("state");
  return s.is_string() ? s.get<std::string>() : "";
}

double JobRecord::started() const { return common::number_of(get("started")).value_or(0.0); }

void JobRecord::update(const common::Json& changes) {
  std::lock_guard guard(mutex_);
  for (const auto& [k, v] : changes.items()) fields_[k] = v;
}

// Result and fields change under one lock, so no reader sees the finished state without its
// snapshots.
void JobRecord::finish_with(std::shared_ptr<const MinuteSeries> snaps, const common::Json& changes) {
  std::lock_guard guard(mutex_);
  snaps_ = std::move(snaps);
  for (const auto& [k, v] : changes.items()) fields_[k] = v;
}

std::shared_ptr<const MinuteSeries> JobRecord::snaps() const {
  std::lock_guard guard(mutex_);
  return snaps_;
}

JobThreads::~JobThreads() {
  std::list<Slot> slots;
  {
    std::lock_guard guard(mutex_);
    slots.swap(slots_);
  }
  // All threads are asked to stop before the first is joined, which happens when `slots` is
  // destroyed; they wind down together instead of one after another.
  for (Slot& s : slots) s.thread.request_stop();
}

void JobThreads::launch(const std::string& name, std::function<void(std::stop_token)> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread t = outside().start_thread(name, [body = std::move(body), done](std::stop_token stop) {
    body(stop);
    done->store(true);
  });
  // Declared before the guard and so destroyed after it: the finished threads are joined once the
  // lock is free.
  std::list<Slot> finished;
  std::lock_guard guard(mutex_);
  for (auto it = slots_.begin(); it != slots_.end();) {
    // Splicing moves the node into the other list, so the successor has to be taken first.
    auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), slots_, it);
    it = next;
  }
  slots_.push_back({std::move(t), done});
}

// Waits for the jobs to end by themselves and does not ask them to stop.
void JobThreads::join_all() {
  std::list<Slot> slots;
  {
    std::lock_guard guard(mutex_);
    slots.swap(slots_);
  }
  for (Slot& s : slots) {
    if (s.thread.joinable()) s.thread.join();
  }
}

JobThreads& JOB_THREADS() {
  // Made after the store so the store outlives the jobs that write to it.
  static JobThreads& threads = []() -> JobThreads& {
    (void)STORE();
    (void)outside();
    static JobThreads t;
    return t;
  }();
  return threads;
}

// Works only inside a catch block, because it rethrows the exception being handled to learn its
// type.
std::string failure_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return without_token(e.what());
  } catch (...) {
    return "An unknown failure.";
  }
}

// Takes no lock, unlike jobs and clear, so the caller has to hold it. A known key keeps its
// position and gets the new job.
void JobRegistry::enter(const std::string& key, JobPtr job) {
  for (auto& [k, held] : records_) {
    if (k == key) {
      held = std::move(job);
      return;
    }
  }
  records_.emplace_back(key, std::move(job));
}

std::vector<JobPtr> JobRegistry::jobs() {
  std::lock_guard guard(lock_);
  std::vector<JobPtr> out;
  out.reserve(records_.size());
  for (const auto& [key, job] : records_) out.push_back(job);
  return out;
}

void JobRegistry::clear() {
  std::lock_guard guard(lock_);
  records_.clear();
}

// The pointer leads into `records` and is good only until the records change.
const JobPtr* JobRegistry::find(const Records& records, const std::string& key) {
  for (const auto& [k, job] : records) {
    if (k == key) return &job;
  }
  return nullptr;
}

bool JobRegistry::any_running(const Records& records) {
  for (const auto& [key, job] : records) {
    if (job->state() == "running") return true;
  }
  return false;
}

void launch_job(const JobPtr& job, const std::string& thread_name, const std::string& could_not_start,
                std::function<void(std::stop_token)> body) {
  try {
    JOB_THREADS().launch(thread_name, std::move(body));
  } catch (...) {
    // Covers a thread that could not be started; without this the record would keep the state it
    // had before the launch.
    job->update({{"state", "error"}, {"message", could_not_start + failure_text()}});
  }
}

}  // namespace quendal
