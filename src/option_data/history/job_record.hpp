// The progress record of a data-layer job (backfill, fill, morning): shared by the registry,
// the worker thread and the callers, each change seen whole, readers given copies.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

class JobRecord {
 public:
  explicit JobRecord(common::Json fields) : fields_(std::move(fields)) {}

  // A copy of the record; a morning record's "snaps" hold the rebuilt minutes.
  common::Json view() const;
  // One key's value (null when absent).
  common::Json get(const std::string& key) const;
  std::string state() const;
  double started() const;
  // Sets every key of `changes` in one step.
  void update(const common::Json& changes);
  // Sets the rebuilt minutes, then the keys of `changes`, in one step.
  void finish_with(std::shared_ptr<const MinuteSeries> snaps, const common::Json& changes);
  // The rebuilt minutes (empty until set).
  std::shared_ptr<const MinuteSeries> snaps() const;

 private:
  mutable std::mutex mutex_;
  common::Json fields_;
  std::shared_ptr<const MinuteSeries> snaps_ = std::make_shared<const MinuteSeries>();
};

using JobPtr = std::shared_ptr<JobRecord>;

// The background threads of the jobs. Finished threads are joined as new ones start; at
// exit every thread is asked to stop at its next wait and joined.
class JobThreads {
 public:
  ~JobThreads();
  // Starts `body` on a thread named `name`; throws when the thread cannot start.
  void launch(const std::string& name, std::function<void(std::stop_token)> body);
  // Waits for every running job (tests).
  void join_all();

 private:
  struct Slot {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Slot> slots_;
};

JobThreads& JOB_THREADS();

// One kind of job's records by key (backfill, fill, morning), under one lock, in the order
// their keys first came.
class JobRegistry {
 public:
  using Records = std::vector<std::pair<std::string, JobPtr>>;
  // What a reuse rule makes of the records: the record to hand back (or none), and whether
  // it is a new job, entered under the key and to be started.
  struct Decision {
    JobPtr job;
    bool start = false;
  };

  // Runs `rule(records)` under the lock; a Decision to start enters its record under `key`.
  template <class Rule>
  Decision decide(const std::string& key, Rule&& rule) {
    std::lock_guard guard(lock_);
    Decision d = rule(static_cast<const Records&>(records_));
    if (d.start) enter(key, d.job);
    return d;
  }
  // The records, oldest key first.
  std::vector<JobPtr> jobs();
  void clear();

  // The record of `key`, or nullptr.
  static const JobPtr* find(const Records& records, const std::string& key);
  // True while some record reads "running".
  static bool any_running(const Records& records);

 private:
  void enter(const std::string& key, JobPtr job);

  std::mutex lock_;
  Records records_;
};

// Starts a new job's `body` on a thread named `thread_name`. When the thread cannot start,
// the record reads "error" with `could_not_start` and the failure: a record left "running"
// would hold back every later job of its kind.
void launch_job(const JobPtr& job, const std::string& thread_name, const std::string& could_not_start,
                std::function<void(std::stop_token)> body);

// The text of the exception being handled, with the access token masked.
std::string failure_text();

}  // namespace quendal
