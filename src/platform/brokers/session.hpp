// The broker session seam: everything the data layer and the option tools ask of a broker,
// behind one interface. Without a session the installed broker is the not-logged-in one,
// so every call that needs Dhan fails with the code "LOGIN".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/net/http.hpp"
#include "common/value/json.hpp"

namespace brokers {

using BrokerError = common::BrokerError;

// A broker's descriptor; only its name is read.
struct Descriptor {
  std::string name;
};
inline const Descriptor Dhan{"Dhan"};

// An underlying or contract as the broker identifies it: (segment, security id, kind).
struct Instrument {
  std::string segment;
  std::string security_id;
  std::string kind;  // "INDEX", "EQUITY", "FUTCOM", ...
};

// A moment with the zone it is written in (seconds east of UTC).
struct ZonedTime {
  double epoch = 0.0;
  std::int64_t offset = 0;
};

// One broker's REST adapter.
class Adapter {
 public:
  virtual ~Adapter() = default;
  // The root address of the REST interface.
  virtual std::string BASE() const = 0;
  // The request headers of the current session, with its access token.
  virtual common::Json headers() const = 0;
  // Tradable rows, each with `symbol`, `exchange` and `id`.
  virtual common::Json search_rows() const = 0;
  // {segment: [ids]} -> {segment: {"id": {last_price, ohlc: {close, ...}}}}.
  virtual common::Json rest_ohlc(const common::Json& request) const = 0;
  // Candles {time, open, high, low, close, ...} of the instrument, oldest first.
  virtual common::Json fetch(const Instrument& instrument, const std::string& interval,
                             const ZonedTime& start, const ZonedTime& end) const = 0;
};

class Broker {
 public:
  virtual ~Broker() = default;
  // {connected, saved: {accessToken, ...}} of the named broker's session.
  virtual common::Json session_info(const std::string& name) = 0;
  // The parsed instrument master ({"fno": InstrumentMaster, ...}); waits for the parse.
  virtual common::Json dhan_master() = 0;
  // The same record once parsed, else null at once.
  virtual common::Json dhan_master_ready() = 0;
  // The current chain; an empty expiry gives the nearest. No `seconds`: the broker's default.
  virtual common::Json option_chain(const std::string& symbol, const std::string& exchange,
                                    const std::string& expiry, std::optional<double> seconds) = 0;
  virtual const Adapter& adapter_for(const std::string& name) = 0;
  // (segment, security id, kind, ...) of the future that stands for a commodity.
  virtual std::vector<std::string> mcx_future(const std::string& symbol) = 0;
  // One JSON request with the session's headers; the parsed reply.
  virtual common::Json http_json(const std::string& method, const std::string& url,
                                 const common::Json& headers, const common::Json& body) = 0;
};

// The broker with no session: not connected, master not loaded, every call "LOGIN".
std::shared_ptr<Broker> logged_out_broker();

// Installs `broker` for the whole process (nullptr restores the logged-out one) and
// returns the previous one.
std::shared_ptr<Broker> set_broker(std::shared_ptr<Broker> broker);
std::shared_ptr<Broker> current_broker();

// The module functions, answered by the installed broker.
common::Json session_info(const std::string& name);
common::Json dhan_master();
common::Json dhan_master_ready();
common::Json option_chain(const std::string& symbol, const std::string& exchange, const std::string& expiry);
common::Json option_chain(const std::string& symbol, const std::string& exchange, const std::string& expiry,
                          double seconds);
// The adapter stays valid while its broker is installed.
std::shared_ptr<const Adapter> adapter_for(const std::string& name);
std::vector<std::string> mcx_future(const std::string& symbol);
common::Json http_json(const std::string& method, const std::string& url, const common::Json& headers,
                       const common::Json& body);

}  // namespace brokers
