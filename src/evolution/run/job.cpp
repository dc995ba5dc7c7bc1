/*
 * Keeps one run's progress behind a lock and turns it into status replies. Writers change the
 * figures through say and update; snapshot takes one locked copy and builds its reply from that.
 */
#include "evolution/run/job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <random>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "evolution/backtest/prepare.hpp"

namespace marnix {

using common::Json;

// Two draws of the source, joined as 32-bit halves, give 16 zero-padded digits, which are cut to
// the length asked for.
std::string random_hex(std::size_t digits) {
  thread_local std::random_device source;
  const std::uint64_t bits = (static_cast<std::uint64_t>(source()) << 32) | source();
  std::string text = fmt::format("{:016x}", bits);
  return text.substr(0, std::min<std::size_t>(digits, 16));
}

namespace {

std::int64_t clamped_count(const Json& body, std::string_view key, std::int64_t def, std::int64_t lo, std::int64_t hi) {
  return std::clamp(whole_or(body, key, def), lo, hi);
}

}  // namespace

// `body` is declared before the two counts, so it is already filled when they are read from it.
Job::Job(Json request)
    : id(random_hex(12)),
      body(std::move(request)),
      gens(clamped_count(body, "generations", 40, 5, 80)),
      pop_size(clamped_count(body, "population", 240, 30, 400)),
      started(common::now()) {}

void Job::say(std::string html) {
  std::lock_guard guard(mutex_);
  // Numbers start at 1 and keep rising when old lines are dropped, so a reader can ask for lines
  // after the last one it saw.
  p_.log_total += 1;
  p_.log.emplace_back(p_.log_total, std::move(html));
  while (p_.log.size() > LOG_KEEP) p_.log.pop_front();
}

// `change` runs with the lock held and must not call say, update, progress or snapshot on the same
// job: std::mutex is not recursive.
void Job::update(const std::function<void(Progress&)>& change) {
  std::lock_guard guard(mutex_);
  change(p_);
}

Progress Job::progress() const {
  std::lock_guard guard(mutex_);
  return p_;
}

Json Job::snapshot(double since) const {
  const Progress p = progress();
  Json lines = Json::array();
  for (const auto& [number, html] : p.log) {
    if (static_cast<double>(number) > since) lines.push_back(html);
  }
  // A "stopped" job does not count as ended here, so its result stays null.
  const bool ended = p.state == "done" || p.state == "failed";
  Json out = Json::object();
  out["id"] = id;
  out["state"] = p.state;
  out["error"] = p.error;
  out["phase"] = p.phase;
  out["gen"] = p.gen;
  out["gens"] = gens;
  out["tested"] = p.tested;
  out["species"] = p.species;
  out["best"] = p.best_hist.empty() ? 0.0 : p.best_hist.back();
  out["bestHist"] = p.best_hist;
  out["midHist"] = p.mid_hist;
  out["grid"] = p.grid;
  out["mutated"] = p.mutated;
  out["champ"] = p.champ_cell;
  out["log"] = std::move(lines);
  out["logCount"] = p.log_total;
  out["dna"] = p.dna;
  out["elapsed"] = common::round_to(common::now() - started, 1);
  out["result"] = ended ? p.result : Json();
  return out;
}

}  // namespace marnix
