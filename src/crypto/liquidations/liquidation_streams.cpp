// The per-venue stream loop: connect, subscribe, read and store, with pings, a growing pause
// after failures and the idle rule; and the venues' subscriptions.
#include <algorithm>

#include "common/time/clock.hpp"
#include "common/text/decode.hpp"
#include "common/json/json_text.hpp"
#include "common/text/text.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

constexpr double kConnectTimeout = 15;
constexpr double kIdleLook = 5;
constexpr double kFirstPause = 2;
constexpr double kLongestPause = 60;
constexpr double kPingEvery = 18;
constexpr std::size_t kTopicsPerMessage = 10;
constexpr std::size_t kErrorChars = 160;

double read_timeout(const std::string& venue) { return venue == "binance" ? 300 : 90; }

std::string ping_text(const std::string& venue) { return venue == "okx" ? "ping" : R"({"op":"ping"})"; }

}  // namespace

void bybit_subscribe(gilvard::WebSocket& ws) {
  std::vector<std::string> topics;
  for (std::string_view coin : LIQ_COINS) topics.push_back("allLiquidation." + std::string(coin) + "USDT");
  for (std::size_t from = 0; from < topics.size(); from += kTopicsPerMessage) {
    const std::size_t to = std::min(from + kTopicsPerMessage, topics.size());
    Json args = Json::array();
    for (std::size_t k = from; k < to; ++k) args.push_back(topics[k]);
    ws.send_text(common::dump(Json{{"op", "subscribe"}, {"args", std::move(args)}}));
  }
}

void okx_subscribe(gilvard::WebSocket& ws) {
  const Json args = Json::array({Json{{"channel", "liquidation-orders"}, {"instType", "SWAP"}}});
  ws.send_text(common::dump(Json{{"op", "subscribe"}, {"args", args}}));
}

void Liquidations::run(const std::string& venue, const std::string& url, const Subscribe& sub, const Parse& parse,
                       std::stop_token stop) {
  double delay = kFirstPause;
  while (!stop.stop_requested()) {
    if (common::now() - wanted_.load() > LIQ_IDLE) {
      go_idle(venue);
      if (!common::sleep_for(kIdleLook, stop)) return;
      continue;
    }
    if (stream_once(venue, url, sub, parse, delay, stop) == PassEnd::kThreadEnds) return;
    if (!common::sleep_for(delay, stop)) return;
    delay = std::min(2 * delay, kLongestPause);
  }
}

// One connection from opening to closing. A network failure, a closed stream or a
// ValueError (a frame of the wrong shape included) is stored and retried; anything else
// ends the venue's thread once the connection is closed.
Liquidations::PassEnd Liquidations::stream_once(const std::string& venue, const std::string& url,
                                                const Subscribe& sub, const Parse& parse, double& delay,
                                                std::stop_token stop) {
  std::shared_ptr<gilvard::WebSocket> ws;
  std::jthread ping;
  PassEnd end = PassEnd::kRetry;
  auto fail = [this, &venue](const char* text) {
    const std::string cut = common::utf8_prefix(text, kErrorChars);
    set_state(venue, [&cut](StreamState& s) { s.error = cut; });
  };
  try {
    ws = options_.connect(url, kConnectTimeout, stop);
    // A stop ends a waiting recv at once.
    std::stop_callback on_stop(stop, [ws] { ws->close(); });
    ws->settimeout(read_timeout(venue));
    if (sub) sub(*ws);
    set_state(venue, [](StreamState& s) { s = StreamState{true, ""}; });
    {
      std::lock_guard guard(streams_lock_);
      if (std::none_of(since_.begin(), since_.end(), [&venue](const auto& e) { return e.first == venue; })) {
        since_.emplace_back(venue, common::now());
      }
    }
    delay = kFirstPause;
    if (venue != "binance") ping = std::jthread([this, venue, ws](std::stop_token s) { pinger(venue, ws, s); });
    while (!stop.stop_requested() && common::now() - wanted_.load() <= LIQ_IDLE) {
      gilvard::Message m = ws->recv();
      const std::string text = m.binary ? common::decode_utf8_lossy(m.data) : std::move(m.data);
      for (const ParsedLiquidation& r : parse(text)) add(venue, r.coin, r.side, r.usd, r.price, r.ts);
    }
  } catch (const gilvard::Failure& e) {
    fail(e.what());
  } catch (const common::ValueError& e) {
    fail(e.what());
  } catch (...) {
    end = PassEnd::kThreadEnds;
  }
  set_state(venue, [](StreamState& s) { s.connected = false; });
  ping.request_stop();
  try {
    if (ws) ws->close();
  } catch (...) {
    end = PassEnd::kThreadEnds;
  }
  return end;  // the ping thread is joined here
}

// Keeps one connection alive; ends once the venue is not connected or a send fails.
void Liquidations::pinger(const std::string& venue, const std::shared_ptr<gilvard::WebSocket>& ws,
                          std::stop_token stop) {
  const std::string text = ping_text(venue);
  while (connected(venue)) {
    if (!common::sleep_for(kPingEvery, stop)) return;
    try {
      ws->send_text(text);
    } catch (...) {
      return;
    }
  }
}

}  // namespace zephrin
