/*
 * Replays a recorded stream through a new Detector and returns its finished events with the
 * records still live at the end. Each entry passes through an EntryReader, which converts values
 * tolerantly and puts the entry's index into its error sentences. The detector is local to the
 * call, so a bad entry loses the results of the entries before it as well.
 */
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "order_flow/prenna/prenna.hpp"

namespace prenna {

namespace {

// One entry's values, read with its position for the sentences.
class EntryReader {
 public:
  EntryReader(const Json& entry, std::size_t index) : entry_(entry), index_(index) {}

  const Json& key(std::string_view name) const {
    auto it = entry_.find(name);
    // fail does not return, so the iterator is dereferenced only when the key was found. The
    // checks below rely on the same thing.
    if (it == entry_.end()) fail(fmt::format("has no \"{}\"", name));
    return *it;
  }

  // A fractional number is cut towards zero, so 90.9 gives 90 and -0.5 gives 0. Text must spell a
  // whole number: "12" is taken, "9.5" is refused, and so is a number too large such as 1e30.
  std::int64_t whole(const Json& v, std::string_view what) const {
    auto n = common::py_int(v);
    if (!n) fail(fmt::format("{} must be a whole number, not {}", what, common::py_repr(v)));
    return *n;
  }

  double number(const Json& v, std::string_view what) const {
    auto x = common::py_float(v);
    if (!x) fail(fmt::format("{} must be a number, not {}", what, common::py_repr(v)));
    return *x;
  }

  // An item list of exactly `n` items: a [row, size] pair or a [row, qty, side] trade.
  const Json& items(const Json& v, std::size_t n, std::string_view what) const {
    if (!v.is_array()) fail(fmt::format("{} must be a list of {} items, not {}", what, n, common::py_repr(v)));
    if (v.size() != n) fail(fmt::format("{} must have {} items, not {}", what, n, v.size()));
    return v;
  }

  const Json& list(const Json& v, std::string_view name) const {
    if (!v.is_array()) fail(fmt::format("\"{}\" must be a list, not {}", name, common::py_repr(v)));
    return v;
  }

  [[noreturn]] void fail(const std::string& rest) const {
    throw common::ValueError(fmt::format("Stream entry {} {}.", index_, rest));
  }

 private:
  // Held by reference, so the entry must outlive its reader.
  const Json& entry_;
  std::size_t index_;
};

RowMap read_rows(const EntryReader& in, std::string_view name) {
  RowMap rows;
  const std::string pair_what = fmt::format("a pair of \"{}\"", name);
  const std::string row_what = fmt::format("a row of \"{}\"", name);
  const std::string size_what = fmt::format("a size of \"{}\"", name);
  for (const Json& pair : in.list(in.key(name), name)) {
    in.items(pair, 2, pair_what);
    rows.set(in.whole(pair[0], row_what), in.number(pair[1], size_what));
  }
  return rows;
}

// A side other than "bid" or "ask" is kept out of the count, as the detector ignores it.
std::optional<Side> read_side(const Json& v) {
  // A side that is not text is turned into text first, so 7 becomes "7", matches neither side and
  // is ignored instead of failing the entry.
  const std::string text = v.is_string() ? v.get<std::string>() : common::py_str(v);
  if (text == "bid") return Side::Bid;
  if (text == "ask") return Side::Ask;
  return std::nullopt;
}

std::vector<Trade> read_trades(const EntryReader& in) {
  std::vector<Trade> trades;
  for (const Json& triple : in.list(in.key("trades"), "trades")) {
    in.items(triple, 3, "a trade");
    // Values in braces are evaluated from left to right, so when both the row and the quantity are
    // bad, the row is the one reported.
    trades.push_back(Trade{in.whole(triple[0], "a trade's row"), in.number(triple[1], "a trade's quantity"),
                           read_side(triple[2])});
  }
  return trades;
}

}  // namespace

Json run(const Json& stream) {
  if (!stream.is_array()) {
    throw common::ValueError(fmt::format("The stream must be a list of entries, not {}.", common::py_repr(stream)));
  }
  Detector detector;
  // Stays 0 for an empty stream, where the detector has nothing to list at any second.
  std::int64_t end = 0;
  // Entries are stepped as listed, without sorting. For seconds 10, 11, 9 the live list is asked
  // at 9, the last t and not the highest.
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const Json& entry = stream[i];
    if (!entry.is_object()) {
      throw common::ValueError(fmt::format("Stream entry {} must be a map, not {}.", i, common::py_repr(entry)));
    }
    // Every value is read before the step, so a bad entry leaves the detector as it was.
    const EntryReader in(entry, i);
    const std::int64_t t = in.whole(in.key("t"), "\"t\"");
    const RowMap bids = read_rows(in, "bids");
    const RowMap asks = read_rows(in, "asks");
    const std::vector<Trade> trades = read_trades(in);
    const double mid = in.number(in.key("mid"), "\"mid\"");
    detector.step(t, bids, asks, trades, mid);
    end = t;
  }
  Json out = Json::object();
  out["events"] = Json(detector.events);
  out["live"] = detector.live(end);
  return out;
}

}  // namespace prenna
