// A broker for tests: a scripted session, instrument master, chains, quotes, candles and
// errors, with a log of every call so a test can assert what was (not) asked.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/brokers/session.hpp"

namespace testing_support {

// A test first scripts replies through the setters, and the code under test then calls the broker
// overrides, which return copies of those replies. Each override passes through log before it
// answers, so one place both records the call and raises a scripted error. The nested adapter
// keeps no data of its own: it reads the broker's replies and writes to the same log. One mutex
// guards script and log together, so a test may change the script while another thread is calling.
class ScriptedBroker final : public brokers::Broker {
 public:
  struct Call {
    std::string name;
    std::vector<std::string> args;
  };

  // --- the script -------------------------------------------------------------------
  void connect(bool connected = true, std::string token = "tok") {
    std::lock_guard g(mutex_);
    // Replaces the whole session, so anything given earlier through set_session is gone. The token
    // is stored even when connected is false.
    session_ = {{"connected", connected}, {"saved", {{"accessToken", std::move(token)}}}};
  }
  void set_session(common::Json session) {
    std::lock_guard g(mutex_);
    session_ = std::move(session);
  }
  // The InstrumentMaster ("fno" member) and whether it is still being parsed.
  void set_master(common::Json fno, bool parsing = false) {
    std::lock_guard g(mutex_);
    master_ = {{"fno", std::move(fno)}};
    // The flag is overwritten here too: after set_parsing(true), a plain set_master(x) ends the
    // parsing state.
    parsing_ = parsing;
  }
  void set_parsing(bool parsing) {
    std::lock_guard g(mutex_);
    parsing_ = parsing;
  }
  // The chain for (symbol, expiry); the empty expiry is the nearest.
  void set_chain(const std::string& symbol, const std::string& expiry, common::Json chain) {
    std::lock_guard g(mutex_);
    chains_[{symbol, expiry}] = std::move(chain);
  }
  void set_quotes(common::Json reply) {
    std::lock_guard g(mutex_);
    quotes_ = std::move(reply);
  }
  void set_candles(common::Json candles) {
    std::lock_guard g(mutex_);
    candles_ = std::move(candles);
  }
  void set_rows(common::Json rows) {
    std::lock_guard g(mutex_);
    rows_ = std::move(rows);
  }
  void set_mcx_future(const std::string& symbol, std::vector<std::string> triple) {
    std::lock_guard g(mutex_);
    // The vector is kept as given, with no check of its length, and mcx_future hands back a copy.
    futures_[symbol] = std::move(triple);
  }
  // The next `times` calls named `call` raise this error (times < 0: every call).
  void fail(const std::string& call, std::string message, std::string code, int times = -1) {
    std::lock_guard g(mutex_);
    // A second fail for the same call replaces both the error and its remaining count. The name
    // must match what log receives, so adapter calls such as "fetch" or "headers" can fail too.
    errors_.insert_or_assign(call, std::pair{brokers::BrokerError(message, std::move(code)), times});
  }
  void clear_failures() {
    std::lock_guard g(mutex_);
    errors_.clear();
  }

  // --- the log ----------------------------------------------------------------------
  std::vector<Call> calls() const {
    // Returns a copy, so a test can walk it while other threads go on logging.
    std::lock_guard g(mutex_);
    return calls_;
  }
  std::size_t count(const std::string& name) const {
    std::lock_guard g(mutex_);
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise; calls that raised a scripted error count
    // as well.
    for (const auto& c : calls_) n += c.name == name;
    return n;
  }
  void clear_calls() {
    std::lock_guard g(mutex_);
    calls_.clear();
  }

  // --- the broker -------------------------------------------------------------------
  common::Json session_info(const std::string& name) override {
    std::lock_guard g(mutex_);
    log("session_info", {name});
    return session_;
  }
  common::Json dhan_master() override {
    std::lock_guard g(mutex_);
    log("dhan_master", {});
    return master_;
  }
  common::Json dhan_master_ready() override {
    std::lock_guard g(mutex_);
    log("dhan_master_ready", {});
    // Null stands for a master still being parsed; dhan_master ignores the flag and returns the
    // master either way.
    return parsing_ ? common::Json(nullptr) : master_;
  }
  common::Json option_chain(const std::string& symbol, const std::string& exchange, const std::string& expiry,
                            std::optional<double> seconds) override {
    std::lock_guard g(mutex_);
    // An absent seconds is logged as "-", which keeps the list at four arguments and tells it
    // apart from any number.
    log("option_chain", {symbol, exchange, expiry, seconds ? fmt::format("{}", *seconds) : "-"});
    // The lookup is exact: a chain scripted under a dated expiry is not found by a call with the
    // empty one, so a test that needs both must set both.
    auto it = chains_.find({symbol, expiry});
    if (it == chains_.end()) throw brokers::BrokerError(symbol + " has no scripted chain.", "OFFLINE");
    return it->second;
  }
  // Returns a reference to a member, valid only while this broker lives. The lock ends on return,
  // and later adapter calls take it again themselves.
  const brokers::Adapter& adapter_for(const std::string& name) override {
    std::lock_guard g(mutex_);
    log("adapter_for", {name});
    return adapter_;
  }
  std::vector<std::string> mcx_future(const std::string& symbol) override {
    std::lock_guard g(mutex_);
    log("mcx_future", {symbol});
    auto it = futures_.find(symbol);
    if (it == futures_.end()) throw brokers::BrokerError(symbol + " has no future.", "OFFLINE");
    return it->second;
  }
  common::Json http_json(const std::string& method, const std::string& url, const common::Json&,
                         const common::Json&) override {
    std::lock_guard g(mutex_);
    // Only method and url reach the log; the two JSON arguments are dropped, and the reply is an
    // empty object.
    log("http_json", {method, url});
    return common::Json::object();
  }

 private:
  class ScriptedAdapter final : public brokers::Adapter {
   public:
    explicit ScriptedAdapter(ScriptedBroker& owner) : owner_(owner) {}
    // Neither logged nor able to fail by script, unlike the adapter's other methods.
    std::string BASE() const override { return "http://127.0.0.1:9/v2"; }
    common::Json headers() const override {
      // The adapter locks its owner's mutex because log and the replies belong to the owner. The
      // mutex is not recursive, so no broker method may call these while holding it.
      std::lock_guard g(owner_.mutex_);
      owner_.log("headers", {});
      return {{"access-token", "tok"}};
    }
    common::Json search_rows() const override {
      std::lock_guard g(owner_.mutex_);
      owner_.log("search_rows", {});
      return owner_.rows_;
    }
    common::Json rest_ohlc(const common::Json& request) const override {
      std::lock_guard g(owner_.mutex_);
      owner_.log("rest_ohlc", {request.dump()});
      return owner_.quotes_;
    }
    common::Json fetch(const brokers::Instrument& i, const std::string& interval, const brokers::ZonedTime& start,
                       const brokers::ZonedTime& end) const override {
      std::lock_guard g(owner_.mutex_);
      // Seven strings in a fixed order: segment, security id, kind, interval, start epoch, end
      // epoch, end offset. The start's offset is not logged.
      owner_.log("fetch", {i.segment, i.security_id, i.kind, interval, fmt::format("{}", start.epoch),
                           fmt::format("{}", end.epoch), fmt::format("{}", end.offset)});
      return owner_.candles_;
    }

   private:
    ScriptedBroker& owner_;
  };

  // Logs the call, then raises its scripted error when one is due. Caller holds mutex_.
  void log(const std::string& name, std::vector<std::string> args) {
    // Recorded before the error lookup, so a call that fails still shows in calls() and count().
    calls_.push_back({name, std::move(args)});
    auto it = errors_.find(name);
    if (it == errors_.end()) return;
    // Copied out first, because the erase below destroys the stored error.
    brokers::BrokerError error = it->second.first;
    // With times = 2 the first call lowers the count to 1 and throws, the second lowers it to 0,
    // erases the entry and throws, and the third succeeds. A count that is not positive is never
    // lowered, so that error lasts until clear_failures or a new fail.
    if (it->second.second > 0 && --it->second.second == 0) errors_.erase(it);
    throw error;
  }

  // Mutable so that the const readers calls and count can lock it.
  mutable std::mutex mutex_;
  common::Json session_ = {{"connected", false}, {"saved", common::Json::object()}};
  common::Json master_ = {{"fno", common::Json::object()}};
  bool parsing_ = false;
  // Keyed by (symbol, expiry).
  std::map<std::pair<std::string, std::string>, common::Json> chains_;
  common::Json quotes_ = common::Json::object();
  common::Json candles_ = common::Json::array();
  common::Json rows_ = common::Json::array();
  std::map<std::string, std::vector<std::string>> futures_;
  std::map<std::string, std::pair<brokers::BrokerError, int>> errors_;
  std::vector<Call> calls_;
  // Holds a reference back to this object, which cannot dangle through a copy or move since the
  // mutex member rules both out.
  ScriptedAdapter adapter_{*this};
};

// Installs a ScriptedBroker for the scope of a test and restores the previous broker after.
class ScopedBroker {
 public:
  // The new broker must exist before it is installed, which holds because broker_ is declared
  // ahead of previous_ and members are initialised in that order.
  ScopedBroker() : broker_(std::make_shared<ScriptedBroker>()), previous_(brokers::set_broker(broker_)) {}
  // Nested scopes unwind in reverse order, so each puts back the broker that it replaced.
  ~ScopedBroker() { brokers::set_broker(previous_); }
  ScopedBroker(const ScopedBroker&) = delete;
  ScopedBroker& operator=(const ScopedBroker&) = delete;

  ScriptedBroker& operator*() { return *broker_; }
  ScriptedBroker* operator->() { return broker_.get(); }
  const ScriptedBroker* operator->() const { return broker_.get(); }

 private:
  std::shared_ptr<ScriptedBroker> broker_;
  std::shared_ptr<brokers::Broker> previous_;
};

}  // namespace testing_support
