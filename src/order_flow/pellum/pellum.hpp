// pellum: the exchange trade store. Per Binance spot or USD-M futures market it keeps the
// exchange's aggregate trades in memory and on disk and hands them out as TradeArrays.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <stop_token>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/value/json.hpp"
#include "common/json/json_text.hpp"
#include "common/setting.hpp"
#include "order_flow/pellum/exchange.hpp"
#include "order_flow/pellum/trade_arrays.hpp"

namespace pellum {

inline constexpr int MAX_HOURS = 24;                        // history kept, hours
inline constexpr std::size_t MAX_TRADES = 1200000;          // trades held at most
inline constexpr int PAGE = 1000;                           // trades per REST page
inline constexpr int FORWARD_PAGES = 30;                    // forward pages per update at most
inline constexpr std::size_t DAILY_MAX_BYTES = 45000000;    // largest daily file used
inline constexpr double SAVE_EVERY = 600.0;                 // seconds between unforced saves

// One page of aggregate-trade rows (a JSON array of records) for (pair, kind, params);
// params is an empty record for the newest page or holds "fromId".
using Fetch = std::function<common::Json(const std::string& pair, const std::string& kind, const common::Json& params)>;
// A store's clock: Unix seconds with fraction.
using Now = std::function<double()>;

// The directory of the disk archives; empty keeps every store in memory only. The host
// sets it once; every archive operation reads it afresh.
common::TextSetting& DISK_DIR();

// A gap between two neighbouring chunks: the last id before it, the first id after it
// and the position in `chunks` of the chunk after it (at least 1).
struct Hole {
  std::int64_t before = 0;
  std::int64_t after = 0;
  std::size_t index = 0;
  bool operator==(const Hole&) const = default;
};

// When `save` writes: only when due (trades added and SAVE_EVERY passed), or always.
enum class SaveMode { kWhenDue, kForce };

// One market's trades. Callers use the operations; the fields are the store's state,
// written by its own operations (and set directly by its tests) under the rules noted.
class TradeStore {
 public:
  // Without `fetch` the store asks binance_fetch; without `now`, common::now.
  TradeStore(std::string pair, std::string kind = "spot", Fetch fetch = {}, Now now = {});
  TradeStore(const TradeStore&) = delete;
  TradeStore& operator=(const TradeStore&) = delete;

  // The archive "trades-{kind}-{pair}.npz" in DISK_DIR; nullopt while DISK_DIR is empty,
  // or when pair or kind holds anything but letters and digits.
  std::optional<std::filesystem::path> _file() const;
  // Replaces `chunks` by the archive's trades of the last MAX_HOURS; false when there is
  // nothing to use (no file, an unreadable or unusable one, no recent trade).
  bool load();
  // Writes the last MAX_HOURS of trades when due or forced; failures mark the store dirty
  // again and are not reported.
  void save(SaveMode mode = SaveMode::kWhenDue);
  // The first load or written save of a directory in a process first removes the
  // "trades-{kind}-{pair}.npz.part.npz" temporaries that saves killed mid-write left there,
  // and libzip's own "....part.npz.XXXXXX" beside them.

  // Trades held; the caller holds `lock`.
  std::size_t _count() const;
  // {"from", "to", "trades", "filling", "complete", "error", "hole"}; the first five
  // only ("complete" and "hole" left out) while nothing is held.
  common::Json coverage();
  // Every gap between chunks not in `dead_holes`, oldest first; the caller holds `lock`.
  std::vector<Hole> _holes() const;
  // All held trades, oldest first: the cached whole, rebuilt once per change.
  TradeArrays arrays();
  // The held trades with from_ms <= t <= to_ms (no upper bound without to_ms): views
  // into arrays(), never a copy.
  TradeArrays slice(std::int64_t from_ms, std::optional<std::int64_t> to_ms = std::nullopt);

  // Brings the store up to the newest trade, at most 31 requests; never raises for the
  // exchange, the network or the data: failures land in `error` or hold the store off.
  void update();
  // Asks for trades back to from_ms (never older than MAX_HOURS) and wakes the filler.
  void want(std::int64_t from_ms);
  // Starts the filler when the store holds trades and has a hole or older trades to get.
  void _wake();
  // The filler's run: holes newest first, then older trades, a finished UTC day from the
  // daily archive where it can; clears `filling` and saves with force on every exit.
  void _work(std::stop_token stop);
  // The trades before first_id from the daily file of their UTC day; true when it added any.
  bool _daily(std::int64_t first_id, std::int64_t first_t, std::int64_t target, std::size_t held);
  // Holds the store off the exchange after an HTTP error ("Retry-After" honoured up to an hour).
  void _backoff(const HttpError& exc);
  // Drops the oldest whole chunks while the others still hold MAX_TRADES trades.
  void _trim();

  const std::string pair;
  const std::string kind;
  const Fetch fetch;
  const Now now;

  // Not re-entrant; never held across an exchange request, a sleep or a file write.
  mutable std::mutex lock;
  // Guarded by `lock`.
  std::vector<TradeArrays> chunks;        // ascending ids, never overlapping, none empty
  std::optional<TradeArrays> merged;      // the cached concatenation; reset on every change
  std::int64_t want_from = 0;             // oldest time asked for, ms; 0: nothing asked
  bool done_back = false;                 // the back-fill reached want_from or can go no further
  std::set<std::pair<std::int64_t, std::int64_t>> dead_holes;  // (before, after) given up on
  // Written under `lock`, read without it by the forward update.
  std::atomic<bool> filling{false};
  // Single values written outside the lock.
  common::TextSetting error{""};          // last failure, at most 160 characters
  std::atomic<double> cooldown{0.0};      // Unix second before which the exchange is not asked
  std::atomic<double> saved_at{0.0};      // time of the last archive write attempt
  std::atomic<bool> dirty{false};         // trades added since the last write attempt
  std::atomic<double> forward_at{0.0};    // time of the last forward pass
  // Touched by the filler thread only.
  std::set<std::string> daily_tried;      // UTC days whose daily file was tried

  // Asks a running filler to stop at its next wait and waits for its last, forced save.
  void stop_filler();
  ~TradeStore();

 private:
  void update_steps();
  // Appends the rows above the newest id held now (read again under the lock, so two
  // updates never append one trade twice); the id of the last row appended, or nullopt.
  std::optional<std::int64_t> append_newer(const common::Json& rows);
  void start_filler();
  // One filler pass; false ends the run.
  bool fill_pass(std::stop_token stop, double pause);
  // One page of trades from `start`. After an HTTP error there is no page: the back-off is
  // set, and `go_on` is false once that page has been refused for good.
  struct PageFetch {
    std::optional<common::Json> page;
    bool go_on = true;
  };
  PageFetch fetch_page(std::int64_t start);
  bool fill_hole(const Hole& hole, double pause, std::stop_token stop);
  bool fill_older(std::int64_t first_id, double pause, std::stop_token stop);
  // Counts a refusal of the page at `start`; true once ten 4xx (not 418 or 429) in a row.
  bool refused_for_good(const HttpError& e, std::int64_t start);

  std::mutex filler_lock_;   // guards filler_
  std::jthread filler_;
  std::int64_t refused_start_ = -1;  // filler thread only
  int refusals_ = 0;
  // (now() - MAX_HOURS h) * 1000, truncated: the oldest time load and save keep.
  std::int64_t cutoff_ms() const;
};

// One page's rows as a chunk, in page order: "a", "T" as whole numbers (text or number),
// "p", "q" as floats, side -1 where "m" is truthy. ValueError naming the row and key for
// a missing key or a value that does not convert.
TradeArrays _chunk(const common::Json& rows);

// The trades of one file of the exchange's daily archive: the first member of the ZIP, a
// CSV of id, price, quantity, first id, last id, time (ms or µs), buyer-is-maker. Refuses
// with a ValueError a member over 400,000,000 bytes ("daily file too big", whatever its
// directory entry says), a file that is no ZIP or has no member, and a row that does not
// parse.
TradeArrays _daily_rows(std::string_view raw);

// The registry's store of a market, opened and loaded on first use. The pair is upper-cased,
// kept to its letters and numbers (any script) and cut to 20 characters; the kind is
// "futures" when it is exactly that, else "spot". At most four stores are held; opening a
// fifth market evicts the one opened first, saving it on a thread of its own.
std::shared_ptr<TradeStore> store(std::string_view pair, std::string_view kind = "spot");
std::string normalise_pair(std::string_view pair);
std::string normalise_kind(std::string_view kind);

// Consecutive trades of one side, each at most window_ms after the one before, as prints.
struct Prints {
  Column<std::int64_t> t;      // time of the print's first trade
  Column<double> vwap;         // volume-weighted price (the notional itself when the size is 0)
  Column<double> q;            // total quantity
  Column<std::int8_t> side;    // side of the print
  Column<double> low;          // lowest price
  Column<double> high;         // highest price
  Column<std::int64_t> fills;  // trades joined
};
// window_ms <= 0 keeps every trade apart and hands the inputs back without copying them.
// ValueError when the four arrays differ in length.
Prints aggregate(const Column<std::int64_t>& t, const Column<double>& p, const Column<double>& q,
                 const Column<std::int8_t>& s, std::int64_t window_ms = 0);

// {"id", "t", "p", "q", "side"} of JSON arrays.
common::Json trade_arrays_json(const TradeArrays& trades);
// The same record written straight as one line of text with `out`'s separators, the bytes
// common::dump gives for trade_arrays_json; nullopt for an indented form.
std::optional<std::string> trade_arrays_text(const TradeArrays& trades, const common::WriteOptions& out);

namespace detail {
// The registry's keys in opening order, and the eviction saves started so far.
std::vector<std::string> registered_keys();
std::size_t eviction_saves_started();
// Waits for every eviction save, then empties the registry (tests).
void reset_registry();
}  // namespace detail

}  // namespace pellum
