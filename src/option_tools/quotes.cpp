// Live prices of paper-traded option legs: one chain read per underlying and expiry.
#include <exception>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex {

namespace {

// Limits the list positions read, not the legs accepted: a key that is skipped still uses up one
// of the 40.
constexpr std::size_t kMaxLegs = 40;

// `key` keeps the caller's full text, since the price is returned under it.
struct Leg {
  std::string key;
  double strike = 0.0;
  std::string side;  // "ce" or "pe"
};

// Legs with the same symbol and expiry, which can share one chain read.
struct Group {
  std::string symbol, expiry;
  std::vector<Leg> legs;
};

// Adds one leg key to its group; a key that does not parse is skipped.
void add_leg(std::vector<Group>& groups, const std::string& key) {
  const std::vector<std::string_view> f = common::split(key, ':');
  // Five parts in exact upper case, such as OPT:NIFTY:2025-01-09:24000:CE.
  if (f.size() != 5 || f[0] != "OPT" || (f[4] != "CE" && f[4] != "PE")) return;
  const std::optional<double> strike = _f(Json(std::string(f[3])));
  if (!strike) return;
  Leg leg{key, *strike, f[4] == "CE" ? "ce" : "pe"};
  for (Group& g : groups) {
    if (g.symbol == f[1] && g.expiry == f[2]) {
      g.legs.push_back(std::move(leg));
      return;
    }
  }
  groups.push_back(Group{std::string(f[1]), std::string(f[2]), {std::move(leg)}});
}

// A null or zero price leaves the key out of `prices` and adds no error, so callers must expect
// missing keys.
void price_legs(const ChainSnapshot& snap, const Group& g, Json& prices) {
  for (const Leg& leg : g.legs) {
    const std::optional<double> ltp = value_at(snap, leg.strike, leg.side, "ltp");
    if (ltp && *ltp != 0.0) prices[leg.key] = *ltp;
  }
}

}  // namespace

Json contract_quotes(const Json& keys) {
  std::vector<Group> groups;
  if (keys.is_array()) {
    for (std::size_t i = 0; i < keys.size() && i < kMaxLegs; ++i) {
      const Json& k = keys[i];
      add_leg(groups, k.is_string() ? k.get<std::string>() : common::py_str(k));
    }
  }
  Json prices = Json::object();
  Json errors = Json::object();
  for (const Group& g : groups) {
    const std::string error_key = g.symbol + " " + g.expiry;
    SnapshotPtr snap;
    // Errors are caught per group, so one failing underlying does not cost the others their
    // prices.
    try {
      const std::string source = data().resolve_source("auto", "");
      snap = data().chain_at(g.symbol, g.expiry, source, "live", "", std::nullopt, true);
    } catch (const std::exception& e) {
      errors[error_key] = e.what();
      continue;
    }
    // Strikes repeat across expiries, so a chain of another expiry would price different contracts
    // under these keys.
    if (snap->expiry != g.expiry) {
      errors[error_key] = "expiry not in the live chain";
      continue;
    }
    price_legs(*snap, g, prices);
  }
  return {{"prices", std::move(prices)}, {"errors", std::move(errors)},
          {"at", common::to_int64(common::now()).value_or(0)}};
}

}  // namespace tolvex
