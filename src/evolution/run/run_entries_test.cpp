/*
 * Calls the run entries by name through a registry, as a host does, so that the unpacking of
 * arguments is tested along with the replies.
 */
#include <gtest/gtest.h>

#include "common/entries/registry.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/run/jobs.hpp"
#include "evolution/marnix.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

class RunHostEntries : public ::testing::Test {
 protected:
  RunHostEntries() { register_host_entries(registry); }
  ~RunHostEntries() override {
    // The exit hook stops and joins the workers and takes JOBS_LOCK while doing so, so it has to
    // run before the guard below. After it, no run is left that uses the jobs being cleared.
    registry.run_exit_hooks();
    std::lock_guard guard(JOBS_LOCK());
    JOBS().clear();
  }
  Json call(const std::string& name, const Json& args) { return testing_support::call_entry(registry, name, args); }
  common::Registry registry;
};

TEST_F(RunHostEntries, StartStatusStop) {
  const Json started = call("marnix.start", Json::array({Json{{"candles", Json::array()}}}));
  ASSERT_TRUE(started.contains("id")) << started.dump();
  const std::string id = started["id"];
  join_workers(AtJoin::kLetFinish);
  EXPECT_EQ(call("marnix.status", Json::array({id}))["state"], "failed");
  // The run logged a single line, its failure, so asking for what came since 1 returns an empty
  // log.
  EXPECT_EQ(call("marnix.status", Json::array({id, 1}))["log"], Json::array());
  EXPECT_EQ(call("marnix.status", Json::array({"nope"})), (Json{{"error", std::string(UNKNOWN_RUN)}}));
  EXPECT_EQ(call("marnix.stop", Json::array({id})), (Json{{"ok", true}}));
}

TEST_F(RunHostEntries, FamilyTree) {
  const Json lineage = {{"c", {{"id", "c"}, {"parents", {"p"}}}}, {"p", {{"id", "p"}, {"parents", Json::array()}}}};
  // The tree of "c" is itself and its parent "p". Depth 0 leaves out the parent, a limit of 1 cuts
  // the tree to one entry even at depth 6, and a null root gives an empty tree.
  EXPECT_EQ(call("marnix.family_tree", Json::array({lineage, "c"})).size(), 2u);
  EXPECT_EQ(call("marnix.family_tree", Json::array({lineage, "c", 0})).size(), 1u);
  EXPECT_EQ(call("marnix.family_tree", Json::array({lineage, "c", 6, 1})).size(), 1u);
  EXPECT_EQ(call("marnix.family_tree", Json::array({lineage, Json()})), Json::array());
}

}  // namespace
}  // namespace marnix
