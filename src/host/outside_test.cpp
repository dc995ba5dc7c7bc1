/*
 * Checks how entry names are sorted by what they may wait on, then holds the list of local modules
 * against the host's own table.
 */
#include "host/outside.hpp"

#include <string>

#include <gtest/gtest.h>

#include "host/host.hpp"

namespace {

using host::Waits;

// "hostile.version" shows that the module is compared whole, not by how it begins. The empty name
// has no dot, matches nothing and falls to kOnOutside, as does a module nobody has listed.
TEST(Outside, EntriesThatMayWaitOnOutsideThingsAreTold) {
  struct {
    const char* entry;
    Waits want;
  } cases[] = {
      {"host.version", Waits::kNothingOutside},     {"host.entries", Waits::kNothingOutside},
      {"norrick.analyse", Waits::kNothingOutside},  {"dunmere.sum_lines", Waits::kNothingOutside},
      {"blevantor.analyse", Waits::kNothingOutside}, {"blevantor.scan", Waits::kOnOutside},
      {"trevane.quote", Waits::kOnBridge},           {"trevane.rates", Waits::kOnBridge},
      {"tolvex.run", Waits::kOnOutside},             {"quendal.mock_day", Waits::kOnOutside},
      {"hallix.candles", Waits::kOnOutside},         {"newmodule.call", Waits::kOnOutside},
      {"wyndle.whales", Waits::kNothingOutside},     {"gorvast.analyze", Waits::kOnOutside},
      {"hostile.version", Waits::kOnOutside},        {"", Waits::kOnOutside},
  };
  for (const auto& c : cases) EXPECT_EQ(host::waits_outside(c.entry), c.want) << c.entry;
}

// Each module named local is one the host serves (a misspelt name would leave the real one
// counted among the waiting).
TEST(Outside, EveryLocalModuleHasEntries) {
  for (const std::string_view module : host::local_modules()) {
    bool found = false;
    // The added dot keeps a longer module name from passing for this one.
    for (const std::string& name : host::registry().names()) found = found || name.rfind(std::string(module) + ".", 0) == 0;
    EXPECT_TRUE(found) << module;
  }
}

}  // namespace
