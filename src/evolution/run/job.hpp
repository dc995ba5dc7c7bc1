// One evolution run as the host follows it: the request, the progress figures the page
// draws, the numbered HTML log, the market DNA, the phase, the end state and the result.
// The worker thread writes it while request threads read it; every change and every reply
// copy goes through the job's own lock, and replies are copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/value/json.hpp"

namespace marnix {

// A fresh lowercase hexadecimal identifier of `digits` digits (at most 16) from the
// system's random source, never from a run's seeded generator.
std::string random_hex(std::size_t digits);

// The lines a log keeps: the newest ones.
inline constexpr std::size_t LOG_KEEP = 120;

// The figures a run writes while it works; read whole by `snapshot`.
struct Progress {
  std::string state = "running";  // then "done", "stopped" or "failed", once
  std::string error;
  std::int64_t gen = 0;
  std::int64_t tested = 0;
  std::int64_t species = 0;
  std::vector<double> best_hist;
  std::vector<double> mid_hist;
  std::vector<double> grid;
  std::vector<std::int64_t> mutated;
  std::int64_t champ_cell = -1;
  std::deque<std::pair<std::int64_t, std::string>> log;
  std::int64_t log_total = 0;
  common::Json dna = common::Json::object();
  std::string phase = "Loading candles";
  common::Json result;  // null until the run returns
};

// Genome id -> its lineage entry {"id", "op", "parents", "gen", "name", "fit"}. Only the
// worker thread touches it.
using Lineage = std::unordered_map<std::string, common::Json>;

struct Job {
  // Reads the request's "generations" (default 40, kept in 5..80) and "population" (default
  // 240, kept in 30..400); ValueError naming the key for a value that is no whole number.
  explicit Job(common::Json request);
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  const std::string id;
  const common::Json body;
  const std::int64_t gens;
  const std::int64_t pop_size;
  const double started;
  // Set by a stop request; the run reads it at its fixed points.
  std::atomic<bool> stop{false};
  Lineage lineage;

  // Appends one numbered line, keeping the newest LOG_KEEP.
  void say(std::string html);
  // Runs `change` on the progress figures under the job's lock.
  void update(const std::function<void(Progress&)>& change);
  // A copy of the progress figures.
  Progress progress() const;
  // The 19-key status reply: log lines numbered above `since`, `elapsed` to 0.1 s, and the
  // result only for a "done" or "failed" job.
  common::Json snapshot(double since = 0) const;

 private:
  mutable std::mutex mutex_;
  Progress p_;
};

}  // namespace marnix
