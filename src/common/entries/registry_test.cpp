/*
 * Checks that a second registration under a taken name throws with the exact sentence, and that
 * the first entry still answers afterwards, with 1 and not 2.
 */
#include "common/entries/registry.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace common {
namespace {

TEST(Registry, RefusesANameTakenTwice) {
  Registry r;
  r.add("mod.f", [](const Json&) { return Json(1); });
  try {
    r.add("mod.f", [](const Json&) { return Json(2); });
    FAIL() << "a second mod.f was accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "The host entry mod.f is registered twice.");
  }
  EXPECT_EQ((*r.find("mod.f"))(Json::array()), Json(1));
}

}  // namespace
}  // namespace common
