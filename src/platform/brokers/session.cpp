/*
 * Keeps one process-wide broker behind a mutex and forwards the free functions to it. Each
 * forwarding call goes through current_broker, which copies the shared pointer under the lock and
 * releases the lock before the broker does its work. A slow request therefore does not hold up
 * set_broker, and a broker replaced in mid-call lives until that call ends. While the slot is
 * empty, a shared logged-out broker answers instead and throws BrokerError for whatever needs a
 * session.
 */
#include "platform/brokers/session.hpp"

#include <mutex>

namespace brokers {

namespace {

const char* const kLogin = "Dhan is not logged in. Enter your Access Token in Live data and press Save & Connect.";

// The noreturn attribute lets the overrides below have a return type without a return statement.
[[noreturn]] void not_logged_in() { throw BrokerError(kLogin, "LOGIN"); }

class LoggedOutAdapter final : public Adapter {
 public:
  std::string BASE() const override { return "https://api.dhan.co/v2"; }
  common::Json headers() const override { not_logged_in(); }
  common::Json search_rows() const override { not_logged_in(); }
  common::Json rest_ohlc(const common::Json&) const override { not_logged_in(); }
  common::Json fetch(const Instrument&, const std::string&, const ZonedTime&, const ZonedTime&) const override {
    not_logged_in();
  }
};

// No session is held, so nothing that needs Dhan can be answered; the session reads as
// not connected and the master as not loaded.
class LoggedOutBroker final : public Broker {
 public:
  common::Json session_info(const std::string&) override {
    return {{"connected", false}, {"saved", common::Json::object()}};
  }
  common::Json dhan_master() override { not_logged_in(); }
  common::Json dhan_master_ready() override { return nullptr; }
  common::Json option_chain(const std::string&, const std::string&, const std::string&,
                            std::optional<double>) override {
    not_logged_in();
  }
  // Handing out the adapter does not throw; the "LOGIN" error comes later, from the first adapter
  // call other than BASE.
  const Adapter& adapter_for(const std::string&) override { return adapter_; }
  std::vector<std::string> mcx_future(const std::string&) override { not_logged_in(); }
  common::Json http_json(const std::string&, const std::string&, const common::Json&,
                         const common::Json&) override {
    not_logged_in();
  }

 private:
  LoggedOutAdapter adapter_;
};

// A null broker means that none is installed; read or write it only with the lock held.
struct Installed {
  std::mutex lock;
  std::shared_ptr<Broker> broker;
};

Installed& installed() {
  static Installed i;
  return i;
}

}  // namespace

std::shared_ptr<Broker> logged_out_broker() {
  static const std::shared_ptr<Broker> broker = std::make_shared<LoggedOutBroker>();
  return broker;
}

std::shared_ptr<Broker> set_broker(std::shared_ptr<Broker> broker) {
  Installed& i = installed();
  std::lock_guard guard(i.lock);
  // The result is not null even when the slot was empty, so a caller can put it back later with
  // set_broker. Holding the old broker here also keeps its destructor from running under the lock.
  std::shared_ptr<Broker> previous = i.broker ? i.broker : logged_out_broker();
  i.broker = std::move(broker);
  return previous;
}

std::shared_ptr<Broker> current_broker() {
  Installed& i = installed();
  std::lock_guard guard(i.lock);
  return i.broker ? i.broker : logged_out_broker();
}

common::Json session_info(const std::string& name) { return current_broker()->session_info(name); }
common::Json dhan_master() { return current_broker()->dhan_master(); }
common::Json dhan_master_ready() { return current_broker()->dhan_master_ready(); }

common::Json option_chain(const std::string& symbol, const std::string& exchange, const std::string& expiry) {
  return current_broker()->option_chain(symbol, exchange, expiry, std::nullopt);
}

common::Json option_chain(const std::string& symbol, const std::string& exchange, const std::string& expiry,
                          double seconds) {
  return current_broker()->option_chain(symbol, exchange, expiry, seconds);
}

std::shared_ptr<const Adapter> adapter_for(const std::string& name) {
  std::shared_ptr<Broker> broker = current_broker();
  const Adapter& adapter = broker->adapter_for(name);
  // This shared pointer points at the adapter but shares ownership of the broker, so the adapter
  // outlives a set_broker call for as long as the caller holds the result.
  return std::shared_ptr<const Adapter>(broker, &adapter);
}

std::vector<std::string> mcx_future(const std::string& symbol) { return current_broker()->mcx_future(symbol); }

common::Json http_json(const std::string& method, const std::string& url, const common::Json& headers,
                       const common::Json& body) {
  return current_broker()->http_json(method, url, headers, body);
}

}  // namespace brokers
