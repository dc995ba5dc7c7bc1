// A scripted exchange for the store's tests: one market with trades 1..last (trade i at
// base_ms + i * step_ms), answered page by page as the REST API would, with errors to
// raise on chosen calls and a record of what was asked.
#pragma once

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "order_flow/pellum/pellum.hpp"
#include "order_flow/pellum/test_support.hpp"

namespace pellum_test {

class FakeExchange {
 public:
  FakeExchange(std::int64_t last, std::int64_t base_ms, std::int64_t step_ms = 1)
      : last_(last), base_ms_(base_ms), step_ms_(step_ms) {}

  static common::Json row(std::int64_t id, std::int64_t t) {
    return {{"a", id}, {"p", "100.5"}, {"q", "0.25"}, {"f", id}, {"l", id}, {"T", t}, {"m", id % 2 == 0}};
  }
  std::int64_t time_of(std::int64_t id) const { return base_ms_ + id * step_ms_; }

  // The fetch to give a store.
  pellum::Fetch fetch() {
    return [this](const std::string&, const std::string&, const common::Json& params) { return page(params); };
  }

  common::Json page(const common::Json& params) {
    std::int64_t from;
    std::int64_t last;
    {
      std::lock_guard guard(mutex_);
      asked_.push_back(params.contains("fromId") ? std::optional<std::int64_t>(params["fromId"].get<std::int64_t>())
                                                 : std::nullopt);
      if (!errors_.empty()) {
        pellum::HttpError e = errors_.front();
        errors_.pop_front();
        throw e;
      }
      last = last_;
    }
    from = params.contains("fromId") ? params["fromId"].get<std::int64_t>() : std::max<std::int64_t>(1, last - 999);
    common::Json rows = common::Json::array();
    for (std::int64_t id = std::max<std::int64_t>(from, first_); id <= last && rows.size() < 1000; ++id) {
      rows.push_back(row(id, time_of(id)));
    }
    return rows;
  }

  void raise_next(long code, common::http::Headers headers = {}) {
    std::lock_guard guard(mutex_);
    errors_.emplace_back("https://fake/", code, "Refused", std::move(headers), "");
  }
  void set_last(std::int64_t last) {
    std::lock_guard guard(mutex_);
    last_ = last;
  }
  void set_first(std::int64_t first) {
    std::lock_guard guard(mutex_);
    first_ = first;
  }
  // fromId of every call in order; nullopt for a newest page.
  std::vector<std::optional<std::int64_t>> asked() const {
    std::lock_guard guard(mutex_);
    return asked_;
  }
  void clear() {
    std::lock_guard guard(mutex_);
    asked_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::int64_t last_;
  std::int64_t first_ = 0;
  std::int64_t base_ms_;
  std::int64_t step_ms_;
  std::deque<pellum::HttpError> errors_;
  std::vector<std::optional<std::int64_t>> asked_;
};

// Puts ids first..last of `market` into the store as one chunk, the chunks kept in id order.
inline void hold_ids(pellum::TradeStore& s, std::int64_t first, std::int64_t last, const FakeExchange& market) {
  std::vector<std::int64_t> ids, times;
  for (std::int64_t id = first; id <= last; ++id) {
    ids.push_back(id);
    times.push_back(market.time_of(id));
  }
  std::lock_guard guard(s.lock);
  s.chunks.push_back(trades(ids, times));
  std::sort(s.chunks.begin(), s.chunks.end(), [](auto& a, auto& b) { return a.id.front() < b.id.front(); });
  s.merged.reset();
}

}  // namespace pellum_test

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "testing/http_server.hpp"
#include "testing/zip_one.hpp"

namespace pellum_test {

using testing_support::zip_one;

// A market on a loopback exchange: trade i at start_ms + i * step_ms for i in 1..last,
// served as REST pages by "fromId" (the newest 1,000 without it) on spot and futures paths.
struct LoopbackMarket {
  std::int64_t start_ms;
  std::int64_t step_ms;
  std::int64_t last;

  std::string page(const std::string& query) const {
    std::int64_t from = last - 999;
    const std::size_t at = query.find("fromId=");
    if (at != std::string::npos) from = std::stoll(query.substr(at + 7));
    std::string out = "[";
    for (std::int64_t id = std::max<std::int64_t>(from, 1); id <= last && id < from + 1000; ++id) {
      if (out.size() > 1) out += ",";
      out += "{\"a\":" + std::to_string(id) + ",\"p\":\"100.5\",\"q\":\"0.25\",\"f\":1,\"l\":1,\"T\":" +
             std::to_string(start_ms + id * step_ms) + ",\"m\":false}";
    }
    return out + "]";
  }

  void serve(testing_support::HttpServer& server) const {
    auto answer = [this](const testing_support::Received& req) { return testing_support::json_reply(page(req.query)); };
    server.on("/api/v3/aggTrades", answer);
    server.on("/fapi/v1/aggTrades", answer);
  }

  // The daily file (a zipped CSV with a header) of the trades whose time lies in
  // [from_ms, to_ms).
  std::string day_file(std::int64_t from_ms, std::int64_t to_ms) const {
    std::string csv = "agg_trade_id,price,quantity,first_trade_id,last_trade_id,transact_time,is_buyer_maker\n";
    for (std::int64_t id = 1; id <= last; ++id) {
      const std::int64_t t = start_ms + id * step_ms;
      if (t >= from_ms && t < to_ms) csv += std::to_string(id) + ",100.5,0.25,1,1," + std::to_string(t) + ",true\n";
    }
    return zip_one("day.csv", csv, "/tmp/pellum-day-" + std::to_string(::getpid()) + "-" + std::to_string(from_ms) + ".zip");
  }
};

}  // namespace pellum_test
