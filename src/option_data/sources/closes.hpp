// An underlying's daily candles (from Dhan while its session is connected, else from the
// public chart service) and its last daily close before today, each kept for an hour.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/value/json.hpp"

namespace quendal {

// A CandleSeries, oldest first, shared by the cache and its readers.
using Candles = std::shared_ptr<const common::Json>;

// The last daily close before today (IST), or nullopt; never fails. The result, none
// included, is kept for an hour.
std::optional<double> previous_close(const std::string& symbol);

// Daily candles: on the broker road those of the last `days` calendar days, on the public
// road the last `days` candles. DataError when the source fails.
Candles daily_closes(const std::string& symbol, std::int64_t days = 420);

// The public road alone: {time, open, high, low, close} records, oldest first.
common::Json public_daily_closes(const std::string& symbol, std::int64_t days = 420);

namespace detail {
// Empties both caches between tests.
void clear_close_caches();
}  // namespace detail

}  // namespace quendal
