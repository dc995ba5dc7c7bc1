// The venue fixture for the workbench's tests, with the liquidation streams started once
// and stopped again before any test runs, so a test's start() records a request and opens
// nothing.
#pragma once

#include <string>

#include "crypto/test_venues.hpp"

namespace zephrin {

class WorkbenchTest : public VenueTest {
 protected:
  static void SetUpTestSuite() {
    const StreamAddresses saved = stream_addresses();
    const std::string dead = "ws" + dead_base().substr(4);
    set_stream_addresses({dead + "/ws/!forceOrder@arr", dead + "/v5/public/linear", dead + "/ws/v5/public"});
    LIQ().start();
    LIQ().stop();
    set_stream_addresses(saved);
  }
};

}  // namespace zephrin
