#include "option_data/history/job_record.hpp"

#include <atomic>
#include <exception>

#include "option_data/recorder/outside_calls.hpp"

namespace quendal {

common::Json JobRecord::view() const {
  std::lock_guard guard(mutex_);
  common::Json out = fields_;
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
  for (Slot& s : slots) s.thread.request_stop();
}

void JobThreads::launch(const std::string& name, std::function<void(std::stop_token)> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread t = outside().start_thread(name, [body = std::move(body), done](std::stop_token stop) {
    body(stop);
    done->store(true);
  });
  std::list<Slot> finished;
  std::lock_guard guard(mutex_);
  for (auto it = slots_.begin(); it != slots_.end();) {
    auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), slots_, it);
    it = next;
  }
  slots_.push_back({std::move(t), done});
}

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

std::string failure_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return without_token(e.what());
  } catch (...) {
    return "An unknown failure.";
  }
}

}  // namespace quendal
