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

#include "common/json.hpp"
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

// The text of the exception being handled, with the access token masked.
std::string failure_text();

}  // namespace quendal
