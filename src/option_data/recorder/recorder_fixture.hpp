// Test helpers of the recorder and the history jobs: a scripted broker, a real store in the
// test's data directory, a fake clock and the outside calls pointed at them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/snapshot/aggregate.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/history/fill_day.hpp"
#include "option_data/history/morning.hpp"
#include "option_data/history/job_record.hpp"
#include "option_data/recorder/maybe_record.hpp"
#include "option_data/recorder/outside_calls.hpp"
#include "option_data/store/settings.hpp"
#include "option_data/test_fixtures.hpp"
#include "platform/brokers/session.hpp"
#include "testing/fake_clock.hpp"

namespace quendal::fixtures {

// 2025-01-06 (a Monday) 09:15 IST.
inline constexpr double OPEN = 1736135100.0;
inline constexpr const char* DAY = "2025-01-06";
inline constexpr const char* TOKEN = "tok-SECRET-123456";

// A broker whose answers the test scripts: the chart requests go to `chart`, which sees
// every body and may throw BrokerError.
class ScriptedBroker final : public brokers::Broker {
 public:
  class ScriptedAdapter final : public brokers::Adapter {
   public:
    explicit ScriptedAdapter(ScriptedBroker& b) : b_(b) {}
    std::string BASE() const override { return "http://127.0.0.1:9/v2"; }
    common::Json headers() const override {
      ++b_.header_reads;
      return {{"access-token", TOKEN}, {"Content-Type", "application/json"}};
    }
    common::Json search_rows() const override { return common::Json::array(); }
    common::Json rest_ohlc(const common::Json&) const override { return common::Json::object(); }
    common::Json fetch(const brokers::Instrument&, const std::string&, const brokers::ZonedTime&,
                       const brokers::ZonedTime&) const override {
      if (b_.fetch_error) throw *b_.fetch_error;
      return b_.candles;
    }

   private:
    ScriptedBroker& b_;
  };

  ScriptedBroker() : adapter_(*this) {}

  common::Json session_info(const std::string&) override {
    return {{"connected", connected.load()}, {"saved", {{"accessToken", TOKEN}}}};
  }
  common::Json dhan_master() override { return {{"fno", master}}; }
  common::Json dhan_master_ready() override { return {{"fno", master}}; }
  common::Json option_chain(const std::string&, const std::string&, const std::string&, std::optional<double>) override {
    throw common::BrokerError("not scripted", "OFFLINE");
  }
  const brokers::Adapter& adapter_for(const std::string&) override { return adapter_; }
  std::vector<std::string> mcx_future(const std::string&) override { return {}; }
  common::Json http_json(const std::string&, const std::string& url, const common::Json& headers,
                         const common::Json& body) override {
    std::lock_guard guard(mutex);
    ++sends;
    urls.push_back(url);
    last_headers = headers;
    bodies.push_back(body);
    return chart(body);
  }

  std::atomic<bool> connected{true};
  common::Json master = common::Json::object();
  common::Json candles = common::Json::array();
  std::optional<common::BrokerError> fetch_error;
  std::function<common::Json(const common::Json& body)> chart = [](const common::Json&) {
    return common::Json::object();
  };
  std::recursive_mutex mutex;
  int sends = 0;
  mutable std::atomic<int> header_reads{0};
  std::vector<std::string> urls;
  std::vector<common::Json> bodies;
  common::Json last_headers;

 private:
  ScriptedAdapter adapter_;
};

// A fresh data directory, a store in it, a fake clock at `OPEN` and the outside calls
// pointed at the scripted broker; everything put back after the test.
class JobsTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    clock_ = std::make_unique<testing_support::ScopedFakeClock>(OPEN);
    store_ = std::make_unique<Store>(dir() / "varnholt.sqlite");
    broker_ = std::make_shared<ScriptedBroker>();
    previous_broker_ = brokers::set_broker(broker_);
    OutsideCalls calls;
    calls.store = store_.get();
    calls.instrument_master = [b = broker_] { return b->master; };
    calls.daily_closes = [](const std::string&, std::int64_t) { return common::Json::array(); };
    previous_ = detail::set_outside(calls);
    forget_recorded();
    detail::forget_fills();
    detail::forget_mornings();
  }
  void TearDown() override {
    JOB_THREADS().join_all();
    detail::set_outside(previous_);
    brokers::set_broker(previous_broker_);
    store_.reset();
    clock_.reset();
    DataDirTest::TearDown();
  }

  testing_support::FakeClock& clock() { return clock_->clock(); }
  Store& store() { return *store_; }
  ScriptedBroker& broker() { return *broker_; }

  // Replaces some of the outside calls for this test.
  void script(const std::function<void(OutsideCalls&)>& change) {
    OutsideCalls c = outside();
    change(c);
    detail::set_outside(c);
  }

 private:
  std::unique_ptr<testing_support::ScopedFakeClock> clock_;
  std::unique_ptr<Store> store_;
  std::shared_ptr<ScriptedBroker> broker_;
  std::shared_ptr<brokers::Broker> previous_broker_;
  OutsideCalls previous_;
};

// A live NIFTY chain of `n` strikes read at `ts`, enriched and totalled.
inline SnapshotPtr live_snap(double ts, int n = 5, const std::string& expiry = "2025-01-09") {
  common::Json chain = broker_chain(n);
  chain["expiry"] = expiry;
  ChainSnapshot s = from_broker(chain, ts);
  s.ts = ts;
  enrich(s, 0.065);
  aggregate(s);
  return std::make_shared<const ChainSnapshot>(std::move(s));
}

}  // namespace quendal::fixtures
