// The bridge tests' computer: temporary MT5 folders, a fake clock, a forced kind of system,
// no real `defaults`, and the process state of a fresh start.
#pragma once

#include <gtest/gtest.h>

#include "mt5_bridge/bridge.hpp"
#include "testing/fake_clock.hpp"
#include "testing/fake_ea.hpp"

namespace trevane::test {

inline constexpr double kNow = 1'800'000'000.25;

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : clock_(kNow),
        previous_os_(set_os_kind(OsKind::kOther)),
        previous_defaults_(set_defaults_program(computer_.root() / "no-such-defaults")) {
    reset_state_for_tests();
  }
  ~BridgeTest() override {
    set_os_kind(previous_os_);
    set_defaults_program(previous_defaults_);
    reset_state_for_tests();
  }

  testing_support::FakeClock& clock() { return clock_.clock(); }

  testing_support::Mt5Computer computer_;

 private:
  testing_support::ScopedFakeClock clock_;
  OsKind previous_os_;
  fs::path previous_defaults_;
};

}  // namespace trevane::test
