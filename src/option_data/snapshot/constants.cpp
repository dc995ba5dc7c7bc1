/*
 * Builds the default settings once, on the first call, and returns the same const object to every
 * caller.
 */
#include "option_data/snapshot/constants.hpp"

namespace quendal {

const common::Json& DEFAULT_CONFIG() {
  static const common::Json config = [] {
    common::Json c = common::Json::object();
    c["record"] = true;
    c["recordMarket"] = true;
    c["recordOiCross"] = false;
    c["symbols"] = common::Json::array({"NIFTY", "BANKNIFTY", "SENSEX"});
    c["nextExpiry"] = common::Json::array({"NIFTY"});
    c["retentionDays"] = 60;
    // A percentage, unlike RATE, which is a fraction.
    c["rate"] = 6.5;
    return c;
  }();
  return config;
}

}  // namespace quendal
