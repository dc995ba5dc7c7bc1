#include <gtest/gtest.h>

#include "common/registry.hpp"
#include "mt5_bridge/test_fixture.hpp"
#include "mt5_bridge/trevane.hpp"
#include "testing/sentences.hpp"

namespace trevane {
void register_host_entries(common::Registry& r);

namespace test {
namespace {

using common::Json;
using testing_support::call_entry;
using testing_support::FakeEa;
using HostEntries = BridgeTest;

TEST_F(HostEntries, StatusRequireAndTheFolderLists) {
  common::Registry r;
  register_host_entries(r);
  EXPECT_THROW(call_entry(r, "trevane.require", Json::array()), BridgeError);
  EXPECT_EQ(call_entry(r, "trevane.status", Json::array())["ok"], false);
  const fs::path experts = computer_.roaming_experts("ABC");
  FakeEa ea(computer_.roaming_common());
  ea.beat();
  EXPECT_EQ(call_entry(r, "trevane.require", Json::array()), ea.folder().string());
  EXPECT_EQ(call_entry(r, "trevane.status", Json::array())["ok"], true);
  EXPECT_EQ(call_entry(r, "trevane.common_dirs", Json::array()),
            Json::array({computer_.roaming_common().string()}));
  EXPECT_EQ(call_entry(r, "trevane.experts_dirs", Json::array()), Json::array({experts.string()}));
}

}  // namespace
}  // namespace test
}  // namespace trevane
