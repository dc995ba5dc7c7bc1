// The day fill job: today's unrecorded minutes of one chain rebuilt from Dhan's one-minute
// history for the whole chain and stored without replacing recorded minutes. One job runs
// in the whole process at a time.
#pragma once

#include <string>
#include <vector>

#include "option_data/history/job_record.hpp"

namespace quendal {

// The key's fill record, a passing "queued" record while another chart fills, or nullptr
// without a Dhan session or when nothing is missing.
JobPtr fill_day(const std::string& symbol, const std::string& expiry, const std::string& day,
                const std::vector<double>& stamps);

namespace detail {
// Test seam: forgets every fill record, so a test starts from an empty registry.
void forget_fills();
}  // namespace detail

}  // namespace quendal
