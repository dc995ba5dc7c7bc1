// A loopback server standing in for all three venues, a fake clock, and a clean cache and
// down state for each test.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "crypto/zephrin.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"

namespace zephrin {

class VenueTest : public ::testing::Test {
 protected:
  VenueTest() : clock_(1'800'000'000.0) {
    saved_ = venues();
    detail::reset_state();
    point_at(server_.base_url());
  }
  ~VenueTest() override {
    detail::reset_state();
    set_venues(saved_);
  }

  void point_at(const std::string& base) { set_venues(Venues{base, base, base}); }
  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  // An address where nothing listens.
  static std::string dead_base() {
    testing_support::HttpServer gone;
    return gone.base_url();
  }
  void advance(double seconds) { clock_.clock().advance(seconds); }
  double now() { return clock_.clock().now(); }

  testing_support::HttpServer server_;
  testing_support::ScopedFakeClock clock_;

 private:
  Venues saved_;
};

}  // namespace zephrin
