/*
 * Checks the expiry tool against the engine it wraps. Each test scripts a day of raw snapshots,
 * runs the tool on it through a temporary data layer, and looks at the reply or at the snapshots
 * afterwards. The expected record is built here by completing copies of the same minutes and
 * calling the engine directly, so a change in how the tool prepares its input shows up as a
 * difference.
 */
#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "option_engines/saltor/saltor.hpp"
#include "option_tools/engines/engine_test_support.hpp"
#include "option_tools/engines/engine_tools.hpp"
#include "option_tools/test_support.hpp"
#include "testing/fake_clock.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;

double at(double minutes, double seconds = 0.0) { return kMondayOpen + minutes * 60.0 + seconds; }

// Stored minutes without their forward, T or solved IVs, two readings a minute.
Series raw_day(int minutes) {
  Series out;
  for (int m = 0; m < minutes; ++m) {
    // Two readings a minute give the per-minute cut something to drop: raw_day(6) holds 12
    // snapshots, of which 6 reach the engine.
    out.push_back(fixtures::snap_at(at(m)));
    out.push_back(fixtures::snap_at(at(m, 30)));
  }
  return out;
}

class ExpiryTool : public fixtures::DataDirTest {
 protected:
  // Calls the tool directly with a context made by hand, so mode and now are set here and not by
  // context(). The request time, 10:38:20, lies well after the scripted minutes, which keeps the
  // two possible clocks apart.
  ToolReply expiry(const Json& params, const std::string& mode = "hist") {
    fixtures::ScopedDataLayer scoped(script.calls());
    ToolContext ctx = fixtures::hist_ctx();
    ctx.mode = mode;
    ctx.now = kMondayOpen + 5000.0;
    return tool_expiry(ctx, params);
  }
  // The engine's record for the same day, completed the way the tool completes it.
  Json engine(double cheap, std::int64_t each_side, double now) {
    Series minutes;
    // Works on copies, so the scripted snapshots stay raw. The last minute serves as the chosen
    // snapshot, which holds because the tests pick the last stored reading; the stored day must
    // not be empty.
    for (const SnapshotPtr& s : per_minute(script.stored)) {
      auto copy = std::make_shared<ChainSnapshot>(*s);
      quendal::enrich(*copy, quendal::rate());
      minutes.push_back(copy);
    }
    // The options are filled by position, so their order must match the fields of AnalyzeOptions.
    return saltor::analyze(minutes.back(), minutes, {quendal::rate(), cheap, each_side, now});
  }
  fixtures::ScriptedEngineDay script;
  testing_support::ScopedFakeClock clock{kMondayOpen + 5000.0};
};

TEST_F(ExpiryTool, KnobsAndTheEnginesRecord) {
  script.stored = raw_day(6);
  script.snap = script.stored.back();
  const double ts = script.snap->ts;
  struct {
    Json params;
    double cheap;
    std::int64_t each_side;
  } cases[] = {
      {Json::object(), 5.0, 12},  {{{"cheap", 0.1}}, 0.5, 12},   {{{"cheap", 7.5}}, 7.5, 12},
      {{{"cheap", 80}}, 50.0, 12}, {{{"strikes", 2}}, 5.0, 4},   {{{"strikes", 7.9}}, 5.0, 7},
      {{{"strikes", "30"}}, 5.0, 25}, {{{"cheap", "soon"}}, 5.0, 12},
  };
  for (const auto& c : cases) {
    const ToolReply r = expiry(c.params);
    // Comparing the dumped text covers key order and number format as well as the values. The
    // cases show the limits: "cheap" 0.1 rises to 0.5 and 80 drops to 50, while "strikes" 7.9
    // truncates to 7.
    EXPECT_EQ(common::dump(r.reply), common::dump(engine(c.cheap, c.each_side, ts))) << common::dump(c.params);
  }
}

TEST_F(ExpiryTool, TheSharedRecordsStayAsLoaded) {
  script.stored = raw_day(3);
  script.snap = script.stored.back();
  const ToolReply r = expiry(Json::object());
  // Fails if the tool fills in the loaded snapshots themselves and not copies of them.
  for (const SnapshotPtr& s : script.stored) {
    EXPECT_FALSE(s->fwd.has_value());
    EXPECT_FALSE(s->T.has_value());
    EXPECT_FALSE(s->ivSolved.has_value());
  }
  ASSERT_TRUE(r.snap);
  EXPECT_NE(r.snap, script.snap);
  EXPECT_TRUE(r.snap->fwd.has_value());
  EXPECT_TRUE(r.snap->T.has_value());
  ASSERT_TRUE(r.series);
  ASSERT_EQ(r.series->size(), 6u) << "the whole series, completed";
  // Equal pointers, not just equal contents: the chosen snapshot is also the last one in the
  // series, and both places must share one completed copy.
  EXPECT_EQ(r.series->back(), r.snap) << "the snapshot is completed once, also as a minute";
  EXPECT_TRUE((*r.series)[0]->T.has_value());
}

TEST_F(ExpiryTool, TheClockIsTheMinuteInHistAndTheRequestInLive) {
  script.stored = raw_day(3);
  script.snap = script.stored.back();
  const double settle = 1736416800.0;  // 2025-01-09 15:30 IST
  // The last reading is 150 seconds after the open and the settlement 281700, so hist expects
  // 281550. Live counts from the request, 5000 seconds after the open, and expects 276700.
  EXPECT_EQ(expiry(Json::object(), "hist").reply["secondsLeft"],
            static_cast<std::int64_t>(settle - script.snap->ts));
  EXPECT_EQ(expiry(Json::object(), "live").reply["secondsLeft"],
            static_cast<std::int64_t>(settle - (kMondayOpen + 5000.0)));
}

}  // namespace
}  // namespace tolvex
