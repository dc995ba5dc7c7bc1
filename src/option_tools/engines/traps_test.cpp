/*
 * Replays a scripted day through tool_traps and compares the reply, as dumped text, with a record
 * built by calling gorvast::analyze directly on the same minutes. A test fills the script's stored
 * series and shown snapshot first; traps() then installs them as the data layer for one call. The
 * expected side uses the same rate and per-minute cut, so a mismatch points at the knob handling,
 * the estimate or the series passed on.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/json/json_text.hpp"
#include "option_engines/gorvast/gorvast.hpp"
#include "option_tools/engines/engine_tools.hpp"
#include "option_tools/engines/engine_test_support.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;

constexpr const char* kEstimate =
    "Estimated from OI and premium: fresh OI is taken as written; OI does not say who opened a position.";

// Epoch seconds counted from the open: at(3, 30) is 210 seconds after it.
double at(double minutes, double seconds = 0.0) { return kMondayOpen + minutes * 60.0 + seconds; }

// Minutes of a chain listing 21 strikes (its columns cover the first five).
Series day_of(int minutes) {
  Json strikes = Json::array();
  for (int i = 0; i < 21; ++i) strikes.push_back(23500.0 + 50.0 * i);
  Series out;
  for (int m = 0; m < minutes; ++m) {
    // Two snapshots a minute, so day_of(12) holds 24 entries that the per-minute cut must bring
    // down to 12.
    out.push_back(fixtures::snap_at(at(m), {{"strikes", strikes}}));
    out.push_back(fixtures::snap_at(at(m, 30), {{"strikes", strikes}}));
  }
  return out;
}

class Traps : public ::testing::Test {
 protected:
  ToolReply traps(const Json& params) {
    fixtures::ScopedDataLayer scoped(script.calls());
    ToolContext ctx = fixtures::hist_ctx();
    return tool_traps(ctx, params);
  }
  // Takes the knob values as they should be after clamping; nothing is clamped here.
  Json engine(std::int64_t interval, std::int64_t each_side) {
    Json want = gorvast::analyze(per_minute(script.stored), quendal::rate(), interval, each_side);
    want["estimate"] = kEstimate;
    return want;
  }
  fixtures::ScriptedEngineDay script;
};

TEST_F(Traps, TheEnginesRecordThenTheEstimate) {
  script.stored = day_of(12);
  script.snap = script.stored.back();
  const ToolReply r = traps(Json::object());
  EXPECT_EQ(common::dump(r.reply), common::dump(engine(5, 10)));
  EXPECT_EQ(std::prev(r.reply.end()).key(), "estimate");
  EXPECT_EQ(r.snap, script.snap);
  ASSERT_TRUE(r.series);
  EXPECT_EQ(r.series->size(), 24u) << "the whole series, not the per-minute list";
  EXPECT_EQ(r.reply["spotPath"].size(), 12u) << "the engine saw one snapshot a minute";
}

TEST_F(Traps, KnobsAreClampedAndTruncated) {
  script.stored = day_of(40);
  script.snap = script.stored.back();
  const struct {
    Json params;
    // Expected values after the knob rules: 45 drops to 30, 2 rises to 4, 7.9 loses its fraction,
    // the text "6" is read as a number, and unreadable text or null gives the default.
    std::int64_t interval, each_side;
  } cases[] = {
      {{{"interval", 45}, {"strikes", 2}}, 30, 4},
      {{{"interval", 0}, {"strikes", 99}}, 1, 25},
      {{{"interval", 7.9}, {"strikes", "6"}}, 7, 6},
      {{{"interval", "often"}, {"strikes", nullptr}}, 5, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::dump(traps(c.params).reply), common::dump(engine(c.interval, c.each_side))) << c.params.dump();
  }
}

TEST_F(Traps, AnEmptyDayReplaysTheSnapshotAlone) {
  // The stored series stays empty, so the one path point can only come from the shown snapshot.
  script.snap = fixtures::snap_at(at(20));
  const ToolReply r = traps(Json::object());
  EXPECT_EQ(r.reply["spotPath"].size(), 1u);
  EXPECT_EQ(r.reply["estimate"], kEstimate);
  ASSERT_TRUE(r.series);
  EXPECT_TRUE(r.series->empty());
}

TEST(Handlers, TrapsIsInTheTable) {
  const auto table = HANDLERS();
  EXPECT_TRUE(std::any_of(table.begin(), table.end(), [](const HandlerEntry& e) { return e.tool == "traps"; }));
}

}  // namespace
}  // namespace tolvex
