// Storing a live chain as the row of its minute, with the symbol's daily summary row.
#pragma once

#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

// Stores `snap` (trimmed to the store band) under its minute and writes the daily row.
// `exact` marks the recorder's own reading; a page's reading is stored only near a minute's
// end and only for a minute no reading has stored. True when both rows were written.
bool maybe_record(const SnapshotPtr& snap, bool exact = false);

// Forgets which minutes were stored (tests and benchmarks start from a clean memory).
void forget_recorded();

}  // namespace quendal
