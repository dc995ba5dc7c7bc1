#include <gtest/gtest.h>

#include "chart_engines/orb/test_candles.hpp"
#include "common/errors.hpp"
#include "common/entries/registry.hpp"

namespace orb {
void register_host_entries(common::Registry& r);

namespace {

using common::Json;

TEST(HostEntries, AnalyseTakesCandlesAndSettingsByPosition) {
  common::Registry r;
  register_host_entries(r);
  const common::Entry* entry = r.find("orb.analyse");
  ASSERT_NE(entry, nullptr);
  Json reply = (*entry)(Json::array({test_candles::around_the_clock(2), Json::object()}));
  EXPECT_EQ(reply["bars"], 576);
  // A missing settings record arrives as null and is refused with a sentence.
  EXPECT_THROW((*entry)(Json::array({test_candles::around_the_clock(2)})), common::ValueError);
}

}  // namespace
}  // namespace orb
