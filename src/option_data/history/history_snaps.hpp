// Minute snapshots of one past (or today's) session day rebuilt from the broker Dhan's
// one-minute history: the underlying's candles give the spot, each contract's chart its
// price, volume and open interest. Nothing is stored here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

// Progress reports: (done, total, text).
using Progress = std::function<void(std::int64_t done, std::int64_t total, const std::string& text)>;

// The day's minutes, oldest first, one per minute in which the underlying traded. Without
// `strikes` (or with an empty list) the band is the day's range plus `each_side` strikes.
// Refusals raise DataError with a sentence for the user.
MinuteSeries history_snaps(const std::string& symbol, const std::string& expiry, const std::string& day,
                           std::int64_t each_side = 12, const Progress& progress = {},
                           const std::optional<std::vector<double>>& strikes = std::nullopt,
                           std::stop_token stop = {});

// The underlying's last daily close before `day`, or none.
std::optional<double> _close_before(const std::string& symbol, const std::string& day);

}  // namespace quendal
