// A challenge account written record by record into a sealed ledger, for the replay and
// verdict tests: times are seconds after the UTC midnight that starts trading day DAY0.
#pragma once

#include <string>

#include "challenge/kestrov.hpp"
#include "challenge/sealed_ledger.hpp"
#include "common/value/json.hpp"

namespace testing_support {

inline constexpr double DAY0 = 19675.0;

// The instant `seconds` into trading day DAY0 + `day` (UTC).
inline double at(int day, double seconds = 3600.0) { return (DAY0 + day) * 86400.0 + seconds; }

class Account {
 public:
  explicit Account(common::Json size = 10000, const char* plan = "classic", const char* cur = "USD") {
    ledger_.add({{"type", "start"}, {"t", at(0, 0)}, {"plan", plan}, {"size", size}, {"cur", cur}});
  }

  Account& add(const common::Json& entries) {
    ledger_.add(entries);
    return *this;
  }
  Account& day(int d, double ref) { return add({{"type", "day"}, {"t", at(d, 60)}, {"ref", ref}}); }
  Account& open(const common::Json& id, const char* side, double entry, double qty, int d = 0) {
    return add({{"type", "open"}, {"t", at(d)}, {"id", id}, {"market", "NIFTY"}, {"side", side}, {"qty", qty},
                {"entry", entry}});
  }
  Account& close(const common::Json& id, double exit, double pnl, int d = 0) {
    return add({{"type", "close"}, {"t", at(d, 7200)}, {"id", id}, {"exit", exit}, {"pnl", pnl}});
  }
  // A buy of one unit at 100 closed on day `d` with a net of `net`.
  Account& trade(const common::Json& id, double net, int d = 0) {
    return open(id, "buy", 100, 1, d).close(id, 100 + net, net, d);
  }
  Account& mark(double equity, int d = 0) { return add({{"type", "mark"}, {"t", at(d, 5000)}, {"equity", equity}}); }

  common::Json verify() const { return kestrov::verify(ledger_.body()); }
  const common::Json& records() const { return ledger_.records(); }

 private:
  SealedLedger ledger_;
};

}  // namespace testing_support
