/*
 * Runs tool_vimmer on a five-minute scripted day and checks the block size it hands to the engine,
 * then the whole record against a direct vimmer::analyze call.
 */
#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "option_engines/vimmer/vimmer.hpp"
#include "option_tools/engines/engine_test_support.hpp"
#include "option_tools/engines/engine_tools.hpp"
#include "option_tools/test_support.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;

Series day_of(int minutes) {
  Series out;
  for (int m = 0; m < minutes; ++m) {
    out.push_back(fixtures::snap_at(kMondayOpen + 60.0 * m));
    // The half-minute snapshot gives the per-minute cut something to drop: ten stored, five
    // analysed.
    out.push_back(fixtures::snap_at(kMondayOpen + 60.0 * m + 30.0));
  }
  return out;
}

class VimmerTool : public ::testing::Test {
 protected:
  ToolReply vimmer(const Json& params, const std::string& symbol = "NIFTY") {
    // The shown snapshot is the last stored one, so `stored` must not be empty here.
    fixtures::ScriptedEngineDay day{stored.back(), stored};
    fixtures::ScopedDataLayer scoped(day.calls());
    ToolContext ctx = fixtures::hist_ctx();
    // Set before the call because the symbol decides the default block.
    ctx.symbol = symbol;
    return tool_vimmer(ctx, params);
  }
  Series stored = day_of(5);
};

TEST_F(VimmerTool, BlockKnobInLakh) {
  // The knob is in lakh and the reply in units: 12.5 becomes 1250000. 0 is raised to 1 lakh, 1000
  // is cut to 500 lakh, and "x" falls back to the symbol's default.
  struct {
    Json params;
    std::string symbol;
    std::string block;
  } cases[] = {
      {Json::object(), "NIFTY", "2500000.0"},      {Json::object(), "FINNIFTY", "1000000.0"},
      {Json::object(), "RELIANCE", "1000000.0"},   {{{"block", 0}}, "NIFTY", "100000.0"},
      {{{"block", 1000}}, "NIFTY", "50000000.0"},  {{{"block", 12.5}}, "NIFTY", "1250000.0"},
      {{{"block", "x"}}, "SENSEX", "2500000.0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::dump(vimmer(c.params, c.symbol).reply["block"]), c.block)
        << common::dump(c.params) << " " << c.symbol;
}

TEST_F(VimmerTool, TheEnginesRecordOnOneSnapshotAMinute) {
  const ToolReply r = vimmer(Json::object());
  EXPECT_EQ(common::dump(r.reply), common::dump(vimmer::analyze(per_minute(stored), 2500000.0)));
  EXPECT_EQ(r.reply["spotPath"].size(), 5u);
  ASSERT_TRUE(r.series);
  EXPECT_EQ(r.series->size(), 10u);
  EXPECT_EQ(r.snap, stored.back());
}

}  // namespace
}  // namespace tolvex
