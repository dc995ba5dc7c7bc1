// The liquidation store: forced closes from the public Binance, Bybit and OKX streams, kept
// 24 hours while someone asks for them, its report, and the venue stream loops. Part of
// zephrin's public surface (zephrin.hpp includes it).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/value/json.hpp"
#include "crypto/options/option_book.hpp"
#include "platform/gilvard/gilvard.hpp"

namespace zephrin {

inline constexpr double LIQ_KEEP = 86400;  // seconds a row is kept
inline constexpr double LIQ_IDLE = 1800;   // seconds without a start after which streams close
inline constexpr std::array<std::string_view, 24> LIQ_COINS = {
    "BTC", "ETH", "SOL", "XRP", "DOGE", "BNB", "ADA", "SUI",  "LINK", "AVAX", "LTC", "TRX",
    "TON", "PEPE", "WIF", "ARB", "OP",  "APT", "NEAR", "DOT", "BCH",  "ENA",  "WLD", "FARTCOIN"};

struct LiquidationRow {
  double ts;
  std::string venue;
  std::string coin;
  std::string side;  // "long" or "short"
  double usd;
  double price;
};

struct StreamState {
  bool connected = false;
  std::string error;  // the last failure, at most 160 characters
};

// Whole stream addresses; first read from OSTREVANE_BINANCE_FUTURES_STREAM,
// OSTREVANE_BYBIT_STREAM and OSTREVANE_OKX_STREAM when set.
struct StreamAddresses {
  std::string binance = "wss://fstream.binance.com/ws/!forceOrder@arr";
  std::string bybit = "wss://stream.bybit.com/v5/public/linear";
  std::string okx = "wss://ws.okx.com:8443/ws/v5/public";
};
StreamAddresses stream_addresses();
void set_stream_addresses(StreamAddresses addresses);

// The venues' subscriptions, sent on an open connection.
void bybit_subscribe(gilvard::WebSocket& ws);
void okx_subscribe(gilvard::WebSocket& ws);

class Liquidations {
 public:
  using Subscribe = std::function<void(gilvard::WebSocket&)>;
  using Parse = std::function<ParsedRows(std::string_view)>;

  struct Options {
    gilvard::Connector connect = &gilvard::connect;
    // The venues whose threads start() runs, of "binance", "bybit" and "okx".
    std::vector<std::string> venues = {"binance", "bybit", "okx"};
  };

  Liquidations();
  explicit Liquidations(Options options);
  ~Liquidations();
  Liquidations(const Liquidations&) = delete;
  Liquidations& operator=(const Liquidations&) = delete;

  // Stores one forced close; drops one without a coin, of another side, or with a usd that
  // is not a finite amount above 0 (or a time that is not finite).
  void add(const std::string& venue, const std::optional<std::string>& coin, const std::string& side, double usd,
           double price, double ts);
  // Marks the streams wanted; the first call starts the venue threads.
  void start();
  // Totals, per coin and venue, the latest rows and a bucketed series over `window`
  // seconds (1 to LIQ_KEEP; ValueError otherwise).
  Json report(std::int64_t window) const;
  // Ends every venue thread and its ping thread and joins them; start() starts none again.
  void stop();

  // Copies, each taken at one moment.
  std::vector<std::pair<std::string, double>> since() const;
  std::vector<std::pair<std::string, StreamState>> state() const;
  std::vector<LiquidationRow> rows() const;
  std::size_t venue_threads() const;

 private:
  enum class PassEnd { kRetry, kThreadEnds };

  // A row as kept: venue and coin as indexes into names_, so a day of rows copies quickly.
  struct StoredRow {
    double ts;
    double usd;
    double price;
    std::uint32_t venue;
    std::uint32_t coin;
    bool is_long;
  };
  struct Snapshot {
    std::vector<StoredRow> rows;
    std::vector<std::string> names;
  };
  Snapshot snapshot() const;
  std::uint32_t name_id(const std::string& name);  // with lock_ held

  void run(const std::string& venue, const std::string& url, const Subscribe& sub, const Parse& parse,
           std::stop_token stop);
  PassEnd stream_once(const std::string& venue, const std::string& url, const Subscribe& sub, const Parse& parse,
                      double& delay, std::stop_token stop);
  void pinger(const std::string& venue, const std::shared_ptr<gilvard::WebSocket>& ws, std::stop_token stop);
  void go_idle(const std::string& venue);
  bool connected(const std::string& venue) const;
  void set_state(const std::string& venue, const std::function<void(StreamState&)>& change);

  Options options_;
  mutable std::mutex lock_;  // guards rows_ and the names they use
  std::deque<StoredRow> rows_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint32_t> name_ids_;
  std::atomic<double> wanted_{0.0};
  mutable std::mutex streams_lock_;  // guards since_ and state_
  std::vector<std::pair<std::string, double>> since_;
  std::vector<std::pair<std::string, StreamState>> state_;
  std::atomic<bool> started_{false};
  mutable std::mutex threads_lock_;
  std::vector<std::jthread> threads_;
};

// The module's one store; nothing connects until its first start().
Liquidations& LIQ();

namespace detail {
// Adds liq_start, liq_report and liq_add to the host's table, and the exit hook that stops LIQ.
void register_liquidation_entries(common::Registry& r);
}  // namespace detail

}  // namespace zephrin
