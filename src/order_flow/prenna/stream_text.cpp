/*
 * Reads the argument text, an array whose single element is an array of entries, straight into
 * detector steps without building a Json tree first. The helpers throw Decline as soon as a value
 * leaves the narrow form they accept, and run_text turns that into nullopt, so no partial result
 * gets out. Entries are stepped while the text is still being read, so a late decline can follow
 * earlier steps; the Detector is local to run_text and goes with them.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <simdjson.h>

#include "common/numbers/numbers.hpp"
#include "common/json/simdjson_take.hpp"
#include "order_flow/prenna/prenna.hpp"

namespace prenna {

namespace {

namespace od = simdjson::ondemand;

using Decline = common::TextDecline;
using common::take;

// An integer beyond the signed 64-bit range is neither int64 nor double here, so it declines, as
// does a double that to_int64 cannot convert.
std::int64_t whole(od::value v) {
  od::number n = take(v.get_number());
  if (n.is_int64()) return n.get_int64();
  if (n.is_double()) {
    if (auto k = common::to_int64(n.get_double())) return *k;
  }
  throw Decline{};
}

// A minus zero is left to the general reader, which decides its sign.
double real(od::value v) {
  // The token has to be taken before get_number, because parsing moves the on-demand cursor past
  // the value.
  const std::string_view token = v.raw_json_token();
  od::number n = take(v.get_number());
  double x = 0.0;
  if (n.is_int64()) {
    x = static_cast<double>(n.get_int64());
  } else if (n.is_double()) {
    x = n.get_double();
  } else {
    throw Decline{};
  }
  // An integer -0 parses to a plain 0, so its sign can be seen only in the token's first
  // character.
  if (x == 0.0 && !token.empty() && token.front() == '-') throw Decline{};
  return x;
}

RowMap rows(od::value v) {
  RowMap out;
  for (auto item : take(v.get_array())) {
    od::array pair = take(take(std::move(item)).get_array());
    auto it = pair.begin();
    if (it == pair.end()) throw Decline{};
    const std::int64_t row = whole(take(*it));
    if (++it == pair.end()) throw Decline{};
    const double size = real(take(*it));
    if (++it != pair.end()) throw Decline{};
    out.set(row, size);
  }
  return out;
}

// A side other than bid or ask leaves the trade's side empty instead of declining. A fourth part
// raises n to 4 and declines; a shorter entry is caught after the loop.
std::vector<Trade> trades(od::value v) {
  std::vector<Trade> out;
  for (auto item : take(v.get_array())) {
    od::array triple = take(take(std::move(item)).get_array());
    Trade trade;
    std::size_t n = 0;
    for (auto part : triple) {
      od::value x = take(std::move(part));
      if (n == 0) trade.row = whole(x);
      if (n == 1) trade.qty = real(x);
      if (n == 2) {
        const std::string_view side = take(x.get_string());
        trade.side = side == "bid" ? std::optional(Side::Bid) : side == "ask" ? std::optional(Side::Ask) : std::nullopt;
      }
      if (++n > 3) throw Decline{};
    }
    if (n != 3) throw Decline{};
    out.push_back(trade);
  }
  return out;
}

// One entry of exactly the five keys, each once and without escapes, stepped at once.
std::int64_t step_entry(od::object entry, Detector& d) {
  std::int64_t t = 0;
  RowMap bids, asks;
  std::vector<Trade> traded;
  double mid = 0.0;
  unsigned seen = 0;
  for (auto item : entry) {
    od::field f = take(std::move(item));
    const char* raw = f.key().raw();
    std::size_t n = 0;
    while (raw[n] != '"') {
      if (raw[n] == '\\') throw Decline{};  // an escaped key is left to the general reader
      ++n;
    }
    const std::string_view key(raw, n);
    const unsigned bit = key == "t" ? 1U : key == "bids" ? 2U : key == "asks" ? 4U : key == "trades" ? 8U
                                                                                   : key == "mid"  ? 16U : 0U;
    // The five bits add up to 31, so this line stops unknown and repeated keys and the check after
    // the loop stops missing ones.
    if (bit == 0 || (seen & bit) != 0) throw Decline{};
    seen |= bit;
    if (bit == 1) t = whole(f.value());
    if (bit == 2) bids = rows(f.value());
    if (bit == 4) asks = rows(f.value());
    if (bit == 8) traded = trades(f.value());
    if (bit == 16) mid = real(f.value());
  }
  if (seen != 31U) throw Decline{};
  d.step(t, bids, asks, traded, mid);
  return t;
}

}  // namespace

std::optional<Json> run_text(std::string_view text) {
  try {
    common::PaddedReading reading({text});
    od::document& doc = reading.document();
    od::array args = take(doc.get_array());
    Detector d;
    std::int64_t end = 0;
    std::size_t count = 0;
    for (auto arg : args) {
      if (++count > 1) throw Decline{};
      for (auto item : take(take(std::move(arg)).get_array())) {
        end = step_entry(take(take(std::move(item)).get_object()), d);
      }
    }
    const char* at = nullptr;
    // An empty outer array leaves count at 0, and text after the closing bracket keeps the
    // location in bounds; both decline.
    if (count != 1 || doc.current_location().get(at) != simdjson::OUT_OF_BOUNDS) throw Decline{};
    Json out = Json::object();
    out["events"] = Json(d.events);
    // The time is that of the last entry read, not the greatest: times 10, 11, 9 ask for 9.
    out["live"] = d.live(end);
    return out;
  } catch (const Decline&) {
    return std::nullopt;
  }
}

}  // namespace prenna
