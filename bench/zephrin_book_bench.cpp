// The liquidation frame parsers over 100,000 recorded-shape frames per venue, and the option
// book over a 1,000-row Deribit book of 12 expiries from a loopback server.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/json/json_text.hpp"
#include "crypto/zephrin.hpp"
#include "platform/fernack/fernack.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"

namespace {

using zephrin::Json;

constexpr int kFrames = 100000;

// 1 to 5 events per frame, as the venues send them.
int events_in(int frame) { return 1 + frame % 5; }

// Builds the frames as text before any timing. The frame number sets the count of events, so frame
// 0 has one and frame 4 has five, which makes 300,000 events over the 100,000 frames.
std::vector<std::string> binance_frames() {
  std::vector<std::string> out;
  for (int f = 0; f < kFrames; ++f) {
    Json events = Json::array();
    for (int e = 0; e < events_in(f); ++e) {
      events.push_back(Json{{"e", "forceOrder"}, {"E", 1700000000000 + f},
                            {"o", {{"s", e % 2 ? "ETHUSDT" : "BTCUSDT"}, {"S", e % 2 ? "BUY" : "SELL"}, {"o", "LIMIT"},
                                   {"f", "IOC"}, {"q", "0.014"}, {"p", "9910.5"}, {"ap", "9911.25"}, {"X", "FILLED"},
                                   {"l", "0.014"}, {"z", "0.014"}, {"T", 1700000000000 + f}}}});
    }
    // A lone event is written as a bare object and several as an array. Every fifth frame is
    // therefore an object, and the parser is measured on both shapes.
    out.push_back(common::dump(events.size() == 1 ? events[0] : events, common::compact_text()));
  }
  return out;
}

std::vector<std::string> bybit_frames() {
  std::vector<std::string> out;
  for (int f = 0; f < kFrames; ++f) {
    // Unlike the Binance frames, the events stay in an array even when there is only one.
    Json data = Json::array();
    for (int e = 0; e < events_in(f); ++e) {
      data.push_back(Json{{"T", 1700000000000 + f}, {"s", "BTCUSDT"}, {"S", e % 2 ? "Sell" : "Buy"}, {"v", "0.003"},
                          {"p", "43511.70"}});
    }
    // The frame's ts equals the T of its events, and both move on by one millisecond with each
    // frame.
    out.push_back(common::dump(Json{{"topic", "allLiquidation.BTCUSDT"}, {"type", "snapshot"},
                                    {"ts", 1700000000000 + f}, {"data", data}},
                               common::compact_text()));
  }
  return out;
}

std::vector<std::string> okx_frames() {
  std::vector<std::string> out;
  for (int f = 0; f < kFrames; ++f) {
    Json details = Json::array();
    for (int e = 0; e < events_in(f); ++e) {
      // Position and order side alternate together: long with sell, short with buy. The ts is text
      // here, where the other two venues' frames carry a number.
      details.push_back(Json{{"bkLoss", "0"}, {"bkPx", "0.0007831"}, {"ccy", ""}, {"posSide", e % 2 ? "short" : "long"},
                             {"side", e % 2 ? "buy" : "sell"}, {"sz", "17"}, {"ts", std::to_string(1700000000000 + f)}});
    }
    // Each frame holds one instrument, and its events sit one level deeper, in details. The instId
    // matches the contract that BM_ParseOkx100k caches beforehand.
    out.push_back(common::dump(
        Json{{"arg", {{"channel", "liquidation-orders"}, {"instType", "SWAP"}}},
             {"data", Json::array({Json{{"details", details}, {"instFamily", "BTC-USDT"}, {"instId", "BTC-USDT-SWAP"},
                                        {"instType", "SWAP"}, {"uly", "BTC-USDT"}}})}},
        common::compact_text()));
  }
  return out;
}

// The frames arrive ready made, so building them is not timed. One iteration parses the full set,
// and the sum of rows goes to DoNotOptimize so that the parsing can't be dropped.
template <class Parse>
void parse_all(benchmark::State& state, const std::vector<std::string>& frames, Parse parse) {
  for (auto _ : state) {
    std::size_t rows = 0;
    for (const std::string& f : frames) rows += parse(f).size();
    benchmark::DoNotOptimize(rows);
  }
  // Counts frames, not events; a rate per event would be three times as high, as a frame holds
  // three on average.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()));
}

void BM_ParseBinance100k(benchmark::State& state) { parse_all(state, binance_frames(), zephrin::parse_binance); }
BENCHMARK(BM_ParseBinance100k)->Unit(benchmark::kMillisecond);

void BM_ParseBybit100k(benchmark::State& state) { parse_all(state, bybit_frames(), zephrin::parse_bybit); }
BENCHMARK(BM_ParseBybit100k)->Unit(benchmark::kMillisecond);

// The contract value is cached before the clock starts.
void BM_ParseOkx100k(benchmark::State& state) {
  testing_support::HttpServer server;
  // The reply has to be registered before okx_contract() asks for it below.
  server.reply("/api/v5/public/instruments", testing_support::json_reply(R"({"code": "0", "data": [{"ctVal": "0.01"}]})"));
  zephrin::detail::reset_state();
  zephrin::set_venues({server.base_url(), server.base_url(), server.base_url()});
  // A contract value left from an earlier run is dropped first, so the one used comes from this
  // server. The venues already point there by now.
  zephrin::detail::clear_okx_contracts();
  // Fetched once here; otherwise the first parsed frame could include a request in its time.
  zephrin::okx_contract("BTC-USDT-SWAP");
  parse_all(state, okx_frames(), zephrin::parse_okx);
  // The server ends with this function, so what was learned from it is cleared for the benchmarks
  // that follow.
  zephrin::detail::clear_okx_contracts();
  zephrin::detail::reset_state();
}
BENCHMARK(BM_ParseOkx100k)->Unit(benchmark::kMillisecond);

// 12 expiries of about 42 strikes, a call and a put each: 1,008 rows.
std::string deribit_book() {
  static const char* const labels[] = {"16JAN27", "17JAN27", "18JAN27", "22JAN27", "29JAN27", "5FEB27",
                                       "26FEB27", "26MAR27", "25JUN27", "24SEP27", "31DEC27", "30JUN28"};
  Json rows = Json::array();
  for (int e = 0; e < 12; ++e) {
    for (int s = 0; s < 42; ++s) {
      // Strikes run from 60000 to 101000 in steps of 1000, which puts the index price of 80000.5
      // near the middle of the range.
      const int k = 60000 + 1000 * s;
      for (const char* side : {"C", "P"}) {
        // The instrument name joins currency, expiry label, strike and side, as in
        // BTC-16JAN27-60000-C for the first row. The underlying price rises by 1 with each expiry,
        // so it tells the expiries apart, while call and put of a strike share all other values.
        rows.push_back(Json{{"volume_usd", 1234.5}, {"volume", 1.5 + s}, {"quote_currency", "BTC"},
                            {"price_change", -1.2}, {"open_interest", 10.0 + s + e}, {"mid_price", 0.0123},
                            {"mark_price", 0.0125}, {"mark_iv", 45.0 + 0.1 * s}, {"low", 0.01}, {"high", 0.02},
                            {"estimated_delivery_price", 80000.5}, {"creation_timestamp", 1800000000000},
                            {"bid_price", 0.012}, {"base_currency", "BTC"}, {"ask_price", 0.013},
                            {"underlying_price", 80000.0 + e}, {"underlying_index", "SYN.BTC-" + std::string(labels[e])},
                            {"instrument_name", "BTC-" + std::string(labels[e]) + "-" + std::to_string(k) + "-" + side},
                            {"interest_rate", 0.0}});
      }
    }
  }
  return common::dump(Json{{"jsonrpc", "2.0"}, {"result", rows}}, common::compact_text());
}

// Stands in for the exchange during one benchmark: a local server with both answers, a fixed clock
// and the changed base address, which is put back at the end.
struct Deribit {
  testing_support::HttpServer server;
  // The clock stands at the creation_timestamp of the rows, 1.8e9 seconds against 1.8e12
  // milliseconds. That is before the first expiry label, so no option in the book has run out,
  // whatever day the benchmark is run on.
  testing_support::ScopedFakeClock clock{1'800'000'000.0};
  // Read as a member initializer, so it holds the former address before the constructor's body
  // replaces it.
  std::string saved = fernack::base_url();
  Deribit() {
    server.reply("/api/v2/public/get_book_summary_by_currency", testing_support::json_reply(deribit_book()));
    server.reply("/api/v2/public/get_index_price",
                 testing_support::json_reply(R"({"jsonrpc": "2.0", "result": {"index_price": 80000.5}})"));
    // Set last, once both replies are registered, so no request can reach the server before it has
    // an answer.
    fernack::set_base_url(server.base_url());
  }
  // Runs while the server member still exists, so the base address never points at a server that
  // is gone.
  ~Deribit() { fernack::set_base_url(saved); }
};

void BM_OptionBook1000Rows(benchmark::State& state) {
  Deribit d;
  // The fixture is built outside the loop; the time covers the requests to the local server as
  // well as the work on the 1,008 rows.
  for (auto _ : state) benchmark::DoNotOptimize(zephrin::options("BTC", ""));
}
BENCHMARK(BM_OptionBook1000Rows)->Unit(benchmark::kMillisecond);

// The two requests alone, to take away from the book's time.
void BM_OptionBookRequestsOnly(benchmark::State& state) {
  // The same fixture as for the full book, so the answers have the same size and the two times can
  // be subtracted.
  Deribit d;
  for (auto _ : state) {
    // These two names end the paths registered in Deribit, so a change to one has to be made in
    // both places.
    benchmark::DoNotOptimize(fernack::_get("get_book_summary_by_currency", {{"currency", "BTC"}, {"kind", "option"}}));
    benchmark::DoNotOptimize(fernack::_get("get_index_price", {{"index_name", "btc_usd"}}));
  }
}
BENCHMARK(BM_OptionBookRequestsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
