// The watch list the EA streams (watch.txt) and the live quotes it writes (ticks.txt).
#include <algorithm>
#include <system_error>

#include "common/time/clock.hpp"
#include "common/text/decode.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "mt5_bridge/bridge.hpp"

namespace trevane {

// watch() holds this from its look at the list until watch.txt is written, so the file cannot end
// up with an older list than _watched.
std::mutex _watch_lock;
// Cleaned symbols in the order first asked for, without duplicates. Asking again does not move a
// symbol back, so age counts from the first request.
std::vector<std::string> _watched;

namespace {

// Reads _watched without locking: the caller must already hold _watch_lock, which is not
// recursive.
std::string watch_text() {
  std::string text;
  for (const auto& s : _watched) text += s + "\n";
  return text;
}

}  // namespace

void watch(std::string_view symbol) {
  const fs::path folder = require();
  // An empty or non-ASCII symbol would take one of the places or break every later file.
  const std::string cleaned = sendable_symbol(symbol);
  std::lock_guard guard(_watch_lock);
  const fs::path file = folder / "watch.txt";
  const bool listed = std::find(_watched.begin(), _watched.end(), cleaned) != _watched.end();
  std::error_code ec;
  // A listed symbol whose file is gone falls through, and the whole list is written again.
  if (listed && fs::exists(file, ec)) return;
  if (!listed) {
    _watched.push_back(cleaned);
    if (_watched.size() > WATCH_LIMIT) {
      // With 41 entries, end minus 40 is begin plus 1, so just the oldest goes.
      _watched.erase(_watched.begin(), _watched.end() - static_cast<std::ptrdiff_t>(WATCH_LIMIT));
    }
  }
  write_ascii_file(file, watch_text());
}

// Fields: watched name, broker's symbol, bid, ask, last, time, volume. Further fields are ignored,
// and the first usable line wins.
std::optional<common::Json> quote_from_ticks(std::string_view bytes, const std::string& cleaned) {
  const std::string text = common::decode_ascii_lossy(bytes);
  for (std::string_view line : common::split_lines(text)) {
    const std::vector<std::string_view> f = common::split(line, '|');
    if (f.size() < 7 || f[0] != cleaned) continue;
    const auto bid = common::parse_decimal(f[2]);
    const auto ask = common::parse_decimal(f[3]);
    const auto last = common::parse_decimal(f[4]);
    // A line with a number that does not parse is passed over, so a later sound line is read.
    if (!bid || !ask || !last) continue;
    // Bid 1.1, ask 1.2 and last 0 give 1.1; with the bid 0 as well, 1.2.
    const double price = *last > 0 ? *last : *bid > 0 ? *bid : *ask;
    if (!(price > 0)) continue;
    const auto time = common::parse_integer(f[5]);
    const auto volume = common::parse_decimal(f[6]);
    if (!time || !volume) continue;
    return common::Json{{"symbol", std::string(f[1])}, {"price", price}, {"bid", *bid},
                        {"ask", *ask},                {"time", *time}, {"volume", *volume}};
  }
  return std::nullopt;
}

common::Json quote(std::string_view symbol, double wait) {
  const std::string cleaned = clean_symbol(symbol);
  // Comes before the polling because the EA streams the watched symbols; a refused symbol also
  // throws here, before any wait.
  watch(cleaned);
  const double held = capped_seconds(wait, "wait");
  const fs::path folder = require();
  const double deadline = common::now() + held;
  for (;;) {
    if (auto bytes = read_capped(folder / "ticks.txt", TICKS_CAP_BYTES)) {
      if (auto reply = quote_from_ticks(*bytes, cleaned)) return *reply;
    }
    // Tested after the read, so a wait of 0 still gets one look at the file.
    if (common::now() >= deadline) {
      throw BridgeError("No live " + cleaned +
                            " price from the MT5 Bridge. Is the symbol at your broker? Check MT5's Market Watch.",
                        "OFFLINE");
    }
    common::sleep_for(QUOTE_POLL_SECONDS);
  }
}

}  // namespace trevane
