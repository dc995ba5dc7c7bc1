// The backfill job: a past day of one chain rebuilt from Dhan's one-minute history in the
// background and stored without overwriting recorded minutes. One runs at a time.
#pragma once

#include <cstdint>
#include <string>

#include "common/value/json.hpp"
#include "option_data/history/history_snaps.hpp"
#include "option_data/history/job_record.hpp"

namespace quendal {

// Starts the job of (symbol, expiry, day), or returns the running record of that key.
// DataError while a backfill of another key runs.
JobPtr start_backfill(const std::string& symbol, const std::string& expiry, const std::string& day,
                      std::int64_t each_side = 12);

// Rebuilds and stores the day; returns the minutes rebuilt, recorded ones included (they
// keep their rows). A day that already has a daily row keeps it.
std::int64_t backfill(const std::string& symbol, const std::string& expiry, const std::string& day,
                      std::int64_t each_side = 12, const Progress& progress = {}, std::stop_token stop = {});

// The job thread's body: the record ends "done" or "error".
void _run_backfill(const JobPtr& job, const std::string& symbol, const std::string& expiry, const std::string& day,
                   std::int64_t each_side, std::stop_token stop = {});

// Copies of every record of JOBS, in the order their keys were first started.
common::Json jobs_list();

}  // namespace quendal
