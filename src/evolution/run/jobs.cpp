#include "evolution/run/jobs.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "common/threads/threads.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/run/run.hpp"
#include "evolution/report/report.hpp"

namespace marnix {

using common::Json;

namespace {

// The worker threads; never destroyed, so a run still going at exit meets no destroyed
// state. The host's exit hook stops and joins them.
class Workers {
 public:
  void launch(std::shared_ptr<Job> job) {
    std::lock_guard guard(mutex_);
    // An ended thread keeps its stack until joined: join those of finished runs, so a
    // long-lived host holds threads for the runs still going, not for every run it started.
    std::erase_if(workers_, [](Worker& w) {
      if (!w.ended->load()) return false;
      w.thread.join();
      return true;
    });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({common::start_thread("marnix",
                                             [job, ended](std::stop_token) {
                                               _run_safe(*job);
                                               ended->store(true);
                                             }),
                        ended});
  }

  std::vector<std::jthread> take() {
    std::lock_guard guard(mutex_);
    std::vector<std::jthread> out;
    for (Worker& w : workers_) out.push_back(std::move(w.thread));
    workers_.clear();
    return out;
  }

  std::size_t held() {
    std::lock_guard guard(mutex_);
    return workers_.size();
  }

 private:
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

Workers& WORKERS() {
  static Workers* workers = new Workers();
  return *workers;
}

std::shared_ptr<Job> find_job(const std::string& job_id) {
  std::lock_guard guard(JOBS_LOCK());
  for (const auto& [id, job] : JOBS()) {
    if (id == job_id) return job;
  }
  return nullptr;
}

bool running(const Job& job) { return job.progress().state == "running"; }

// Drops every finished job but the three started last.
void prune(JobMap& jobs) {
  std::size_t finished = 0;
  for (const auto& entry : jobs) finished += running(*entry.second) ? 0 : 1;
  std::size_t drop = finished > 3 ? finished - 3 : 0;
  std::erase_if(jobs, [&](const auto& entry) {
    if (drop == 0 || running(*entry.second)) return false;
    --drop;
    return true;
  });
}

Json error_record(std::string_view text) { return Json{{"error", std::string(text)}}; }

}  // namespace

Json start(const Json& body) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard guard(JOBS_LOCK());
    JobMap& jobs = JOBS();
    for (const auto& entry : jobs) {
      if (running(*entry.second)) return error_record(ALREADY_RUNNING);
    }
    // Made before pruning: a malformed request must not cost earlier results.
    job = std::make_shared<Job>(body);
    prune(jobs);
    jobs.emplace_back(job->id, job);
  }
  try {
    WORKERS().launch(job);
  } catch (const std::exception& e) {
    // A job without a worker would block every later run.
    job->update([&](Progress& p) {
      p.state = "failed";
      p.error = e.what();
    });
    throw;
  }
  return Json{{"id", job->id}};
}

Json status(const std::string& job_id, double since) {
  const auto job = find_job(job_id);
  if (!job) return error_record(UNKNOWN_RUN);
  return job->snapshot(since);
}

Json stop(const std::string& job_id) {
  if (const auto job = find_job(job_id)) job->stop = true;
  return Json{{"ok", true}};
}

void _run_safe(Job& job) {
  try {
    Json result = run(job);
    job.update([&](Progress& p) {
      p.result = std::move(result);
      p.state = job.stop ? "stopped" : "done";
    });
  } catch (const std::exception& e) {
    const std::string message = e.what();
    job.update([&](Progress& p) {
      p.state = "failed";
      p.error = message;
    });
    job.say("<span class=\"r\">Stopped: " + _esc(message) + "</span>");
  }
}

std::size_t workers_held() { return WORKERS().held(); }

void join_workers(AtJoin how) {
  if (how == AtJoin::kStop) {
    std::lock_guard guard(JOBS_LOCK());
    for (const auto& entry : JOBS()) entry.second->stop = true;
  }
  for (auto& thread : WORKERS().take()) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace marnix
