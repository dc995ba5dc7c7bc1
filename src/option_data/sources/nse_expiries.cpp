/*
 * Reads the exchange's day and time texts, lists a symbol's coming expiries and finds its lot
 * size. The small readers share one position that each moves forward; exchange_day combines them,
 * and both _nse_iso and nse_timestamp build on it and insist that the whole text is used up.
 * nse_expiries refuses symbols that trade only on BSE before it sends anything, and passes request
 * failures on as DataError. nse_lot instead swallows the failures of its sources and tries the
 * next one.
 */
#include "option_data/sources/nse_expiries.hpp"

#include <algorithm>
#include <array>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_data/sources/broker_session.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/sources/source_errors.hpp"
#include "platform/brokers/tables.hpp"
#include "platform/ellswin/ellswin.hpp"

namespace quendal {

namespace {

constexpr double kContractInfoTtl = 600.0;

// In lower case because exchange_day lowers the text before the search; the position plus one is
// the month number.
constexpr std::array<std::string_view, 12> MONTHS = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};

// Reads 1 to `most` digits at `pos`; nullopt when there are none.
std::optional<std::int64_t> digits(std::string_view s, std::size_t& pos, std::size_t least, std::size_t most) {
  std::size_t start = pos;
  while (pos < s.size() && pos - start < most && s[pos] >= '0' && s[pos] <= '9') ++pos;
  // The position has already moved when too few digits are found, so callers give up on nullopt
  // and don't try another reading from there.
  if (pos - start < least) return std::nullopt;
  return common::parse_integer(s.substr(start, pos - start));
}

// Moves past the character only when it matches.
bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// One or more white-space characters, as a blank in a strptime format matches.
bool blanks(std::string_view s, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < s.size() && (s[pos] == ' ' || (s[pos] >= '\t' && s[pos] <= '\r'))) ++pos;
  return pos > start;
}

// The day number of "%d-%b-%Y" at the front of `s`; `pos` ends after it.
std::optional<std::int64_t> exchange_day(std::string_view s, std::size_t& pos) {
  auto d = digits(s, pos, 1, 2);
  // Makes sure that three characters are left for the month before they are cut out.
  if (!d || !expect(s, pos, '-') || pos + 3 > s.size()) return std::nullopt;
  const std::string month = common::ascii_lower(s.substr(pos, 3));
  auto m = std::find(MONTHS.begin(), MONTHS.end(), month);
  if (m == MONTHS.end()) return std::nullopt;
  pos += 3;
  if (!expect(s, pos, '-')) return std::nullopt;
  auto y = digits(s, pos, 4, 4);
  if (!y) return std::nullopt;
  // "aug" is at position 7, so it is passed as month 8.
  return common::day_number(*y, (m - MONTHS.begin()) + 1, *d);
}

// Picks the sentence by the saved session: a token that is saved but not connected means the login
// has ended, anything else means Dhan still has to be connected.
[[noreturn]] void refuse_bse(const std::string& symbol) {
  const common::Json session = brokers::session_info(brokers::Dhan.name);
  const common::Json& saved = common::get(session, "saved");
  const bool token = common::truthy(common::get(saved, "accessToken"));
  if (token && !common::truthy(common::get(session, "connected"))) {
    throw common::DataError(symbol +
                            "'s option chain is on BSE and needs Dhan - and your Dhan login / token has ended. "
                            "Enter a new Access Token in Live data and press Save & Connect.");
  }
  throw common::DataError(symbol + "'s option chain is on BSE - NSE's free data does not carry it. Connect Dhan for it.");
}

// A lot as a whole number: a number truncated, or text holding a whole number.
std::int64_t whole(const common::Json& v) {
  if (auto d = common::number_of(v)) {
    // A number that doesn't fit 64 bits falls through to the throw at the end; the text branch
    // belongs to the outer test.
    if (auto i = common::to_int64(*d)) return *i;
  } else if (v.is_string()) {
    if (auto i = common::parse_integer(common::strip(v.get_ref<const std::string&>()))) return *i;
  }
  throw common::ValueError("A lot size is not a whole number.");
}

std::optional<std::int64_t> master_lot(const std::string& symbol) {
  try {
    const common::Json master = master_if_ready();
    const common::Json& lot = common::get(common::get(master, symbol), "lot");
    // A lot that whole refuses throws into the handler below, so it counts as no lot.
    if (common::truthy(lot)) return whole(lot);
  } catch (...) {
    // The next source is tried.
  }
  return std::nullopt;
}

std::optional<std::int64_t> bhav_lot(const std::string& symbol) {
  try {
    // Starts from the session of a day ago and tries up to six days, stepping back by
    // prev_weekday. A day without a lot for the symbol moves on to the one before.
    std::string day = last_session_day(common::now() - 86400.0);
    for (int i = 0; i < 6; ++i) {
      const common::Json rows = ellswin::fo_bhav(day);
      const common::Json& lot = common::get(common::get(common::get(rows, symbol), "near"), "lot");
      if (common::truthy(lot)) return whole(lot);
      day = prev_weekday(day);
    }
  } catch (...) {
    // One failure ends the search.
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

std::optional<std::int64_t> nse_timestamp(std::string_view text) {
  std::size_t pos = 0;
  auto day = exchange_day(text, pos);
  // At least one blank must separate day and time; more are accepted.
  if (!day || !blanks(text, pos)) return std::nullopt;
  auto h = digits(text, pos, 1, 2);
  if (!h || !expect(text, pos, ':')) return std::nullopt;
  auto m = digits(text, pos, 1, 2);
  if (!m || !expect(text, pos, ':')) return std::nullopt;
  auto s = digits(text, pos, 1, 2);
  // Two digits can reach 99, so the ranges are checked here. Text left after the seconds, even one
  // blank, refuses the whole stamp.
  if (!s || pos != text.size() || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
  // The text is Indian time, so the offset is taken off to get UTC. 05-Jan-2026 15:29:58 is
  // 1767571200 + 55798 - 19800 = 1767607198.
  return *day * 86400 + *h * 3600 + *m * 60 + *s - IST.seconds;
}

}  // namespace detail

std::string _nse_iso(std::string_view day) {
  std::size_t pos = 0;
  auto n = exchange_day(day, pos);
  // A day followed by anything else is refused, so a full time stamp does not pass as a day.
  if (!n || pos != day.size()) {
    throw common::ValueError("time data '" + std::string(day) + "' does not match format '%d-%b-%Y'");
  }
  return common::iso_day(*n);
}

std::vector<std::string> nse_expiries(const std::string& symbol) {
  if (std::find(BSE_ONLY.begin(), BSE_ONLY.end(), symbol) != BSE_ONLY.end()) refuse_bse(symbol);
  ellswin::Reply reply;
  try {
    reply = ellswin::nse_json("option-chain-contract-info?symbol=" + common::percent_encode(symbol, "/"),
                              kContractInfoTtl);
  } catch (const ellswin::NseError& e) {
    // This has to throw: reply is still unset here and is read right after the block.
    detail::rethrow_as_data_error(e);
  }
  const common::Json& dates = common::get(*reply, "expiryDates");
  const std::string today = ist_day(common::now());
  std::vector<std::string> out;
  if (dates.is_array()) {
    for (const auto& d : dates) {
      if (!d.is_string()) continue;
      try {
        std::string iso = _nse_iso(d.get_ref<const std::string&>());
        // ISO days compare as text in date order, and today's expiry still counts as coming.
        if (iso >= today) out.push_back(std::move(iso));
      } catch (const common::ValueError&) {
        // An unreadable entry is skipped.
      }
    }
  }
  // Sorted first because unique removes only equal neighbours.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::pair<std::int64_t, std::string> nse_lot(const std::string& symbol) {
  // The first source with a lot wins, and the second value names it. The network search through
  // earlier days comes last; a lot of 1 with "?" tells the caller that none was found.
  if (auto lot = master_lot(symbol)) return {*lot, "MASTER"};
  if (const brokers::OptionIndex* index = brokers::option_index(symbol)) return {index->lot, "TABLE"};
  if (auto lot = bhav_lot(symbol)) return {*lot, "BHAV"};
  return {1, "?"};
}

}  // namespace quendal
