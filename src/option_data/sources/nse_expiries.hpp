// What the exchange's public chain does not settle itself: the live expiries of an
// underlying, its lot size and where the lot came from, and the exchange's date text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendal {

// "30-Jan-2025" -> "2025-01-30"; other text raises ValueError.
std::string _nse_iso(std::string_view day);

// The ISO expiries the exchange lists as live for `symbol`, ascending, none before today
// (IST). DataError for a BSE-only symbol and when the exchange cannot be had.
std::vector<std::string> nse_expiries(const std::string& symbol);

// (lot, "MASTER" | "TABLE" | "BHAV" | "?"); never waits for the broker's master.
std::pair<std::int64_t, std::string> nse_lot(const std::string& symbol);

namespace detail {

// Epoch seconds of an exchange time stamp "05-Jan-2026 15:29:58" read as IST, or nullopt.
std::optional<std::int64_t> nse_timestamp(std::string_view text);

}  // namespace detail

}  // namespace quendal
