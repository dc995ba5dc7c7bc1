// The morning rebuild: a live day's minutes before the recorder's first one, rebuilt once
// from Dhan's one-minute history and kept in memory (never stored).
#pragma once

#include <cstdint>
#include <string>

#include "option_data/history/job_record.hpp"

namespace quendal {

// The record of (symbol, expiry, day, each_side), or nullptr when the first stored minute
// lies less than 300 s after the open or a new job would need a Dhan session.
JobPtr morning(const std::string& symbol, const std::string& expiry, const std::string& day, double first_ts,
               std::int64_t each_side = 4);

namespace detail {
// Test seam: forgets every morning record, so a test starts from an empty registry.
void forget_mornings();
}  // namespace detail

}  // namespace quendal
