// The IST session calendar: a fixed +05:30 offset, weekends and nothing else (no holidays).
// Day texts are "YYYY-MM-DD"; minute stamps are whole epoch seconds of a minute's start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dunmere/dunmere.hpp"

namespace quendal {

inline constexpr dunmere::FixedOffset IST = dunmere::IST;

// The IST date on which `ts` falls.
std::string ist_day(double ts);

// Epoch seconds of 09:15 IST on `day`; leading zeros of the three pieces are optional.
// A text that is no date raises ValueError.
std::int64_t session_start(std::string_view day);

// The SESSION_MINUTES minute stamps of `day`, ascending.
std::vector<std::int64_t> session_minutes(std::string_view day);

// The nearest weekday before `day` (an ISO "YYYY-MM-DD" date).
std::string prev_weekday(std::string_view day);

// The last day whose session had opened by `now`: today from 09:15 IST on a weekday,
// else the weekday before.
std::string last_session_day(double now);

}  // namespace quendal
