// Chart replies and a loopback chart service for the feed tests.
#pragma once

#include <string>
#include <vector>

#include "common/json/json_text.hpp"
#include "common/text/text.hpp"
#include "feeds/yarvell/yarvell.hpp"
#include "testing/http_server.hpp"

namespace yarvell::fixtures {

// The fields are JSON values, not doubles, so a test can put null or a wrong type in one place of
// a row.
struct Row {
  common::Json time;
  common::Json open, high, low, close, volume;
};

// A ChartResult with these rows and this meta.
inline common::Json chart_result(const std::vector<Row>& rows,
                                 common::Json meta = common::Json::object()) {
  // The six lists start as separate empty arrays and grow together, so index i means the same row
  // in each of them.
  common::Json t = common::Json::array(), o = t, h = t, l = t, c = t, v = t;
  for (const auto& r : rows) {
    t.push_back(r.time);
    o.push_back(r.open);
    h.push_back(r.high);
    l.push_back(r.low);
    c.push_back(r.close);
    v.push_back(r.volume);
  }
  // The reply holds the price lists one level deeper than the times: in the first element of
  // indicators.quote.
  common::Json quote = {{"open", o}, {"high", h}, {"low", l}, {"close", c}, {"volume", v}};
  return {{"meta", std::move(meta)},
          {"timestamp", std::move(t)},
          {"indicators", {{"quote", common::Json::array({quote})}}}};
}

// Wraps the result as the only element of chart.result, the place from which chart takes it.
inline std::string chart_body(const common::Json& result) {
  return common::dump(common::Json{
      {"chart", {{"result", common::Json::array({result})}, {"error", nullptr}}}});
}

// Must give the same encoded path that chart requests, or the reply is not found: "^NSEI" becomes
// /v8/finance/chart/%5ENSEI.
inline std::string chart_path(const std::string& ticker) {
  return "/v8/finance/chart/" + common::percent_encode(ticker, "/");
}

// A loopback chart service that the feed's chart base points at while it lives.
class ChartServer {
 public:
  // The server member is already built when this body runs, so its address is ready. The base and
  // the cache are process-wide, so only one ChartServer should live at a time.
  ChartServer() {
    set_chart_base(server.base_url());
    detail::clear_chart_cache();
  }
  // This body runs before the server member is destroyed, so the feed stops pointing at it before
  // it goes away.
  ~ChartServer() {
    set_chart_base(std::string(DEFAULT_CHART_BASE));
    detail::clear_chart_cache();
  }
  void serve(const std::string& ticker, const common::Json& result) {
    server.reply(chart_path(ticker), testing_support::json_reply(chart_body(result)));
  }
  // For bodies and statuses that chart_body cannot produce, such as broken JSON or a 404.
  void serve_raw(const std::string& ticker, testing_support::Reply reply) {
    server.reply(chart_path(ticker), std::move(reply));
  }
  std::size_t count(const std::string& ticker) const { return server.count(chart_path(ticker)); }
  std::string last_query() const {
    auto got = server.requests();
    // Empty text when no request has arrived, since back() on an empty list is undefined.
    return got.empty() ? "" : got.back().query;
  }

  // Public so that tests can install their own handlers and read the request list.
  testing_support::HttpServer server;
};

}  // namespace yarvell::fixtures
