/*
 * Checks the steps the engine tools share: loading a day and cutting it to minutes, reading a
 * whole-number knob, and building the reply. The loading tests script the data layer's answers, so
 * the chosen snapshot and the stored series are known exactly and can be compared by pointer.
 */
#include "option_tools/engines/engine_tools.hpp"

#include <gtest/gtest.h>

#include "option_tools/engines/engine_test_support.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;
using fixtures::series_at;
using fixtures::snap_at;

double at(double minutes, double seconds = 0.0) { return kMondayOpen + minutes * 60.0 + seconds; }

TEST(EngineDay, MinutesKeepTheNewestReadingOfEachMinute) {
  fixtures::ScriptedEngineDay s;
  s.stored = series_at({at(0), at(0, 20), at(1), at(2), at(2, 40)});
  s.snap = s.stored.back();
  // The scripted calls point back at s, so s must be declared before scoped and outlive it.
  fixtures::ScopedDataLayer scoped(s.calls());
  ToolContext ctx = fixtures::hist_ctx();
  const EngineDay day = load_engine_day(ctx);
  EXPECT_EQ(day.snap, s.snap);
  EXPECT_EQ(day.series.size(), 5u) << "the whole series is kept for the reply";
  EXPECT_EQ(fixtures::times_of(day.minutes), (std::vector<double>{at(0, 20), at(1), at(2, 40)}));
  // hist_ctx() names no expiry, so this one was written into the context during loading.
  EXPECT_EQ(ctx.expiry, "2025-01-09");
}

TEST(EngineDay, AnEmptyDayHandsOnTheSnapshotAlone) {
  fixtures::ScriptedEngineDay s;
  s.snap = snap_at(at(30));
  fixtures::ScopedDataLayer scoped(s.calls());
  ToolContext ctx = fixtures::hist_ctx();
  const EngineDay day = load_engine_day(ctx);
  EXPECT_TRUE(day.series.empty());
  ASSERT_EQ(day.minutes.size(), 1u);
  EXPECT_EQ(day.minutes.front(), s.snap);
}

TEST(EngineDay, LoadingErrorsPassUnchanged) {
  DataLayer d;
  d.chain_at = [](auto&&...) -> SnapshotPtr { throw common::DataError("NO_DATA"); };
  fixtures::ScopedDataLayer scoped(d);
  ToolContext ctx = fixtures::hist_ctx();
  try {
    load_engine_day(ctx);
    FAIL() << "no error";
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "NO_DATA");
  }
}

// Clamping comes first: 45 becomes 30 and -3.5 becomes 1, while 29.99 is within range and then
// truncates to 29. Numeric text such as "12" is accepted; "soon" and null fall back to the default
// 5.
TEST(WholeKnob, ClampsThenTruncates) {
  const struct {
    Json params;
    std::int64_t want;
  } cases[] = {
      {Json::object(), 5},          {{{"interval", 45}}, 30},    {{{"interval", 0}}, 1},
      {{{"interval", 7.9}}, 7},     {{{"interval", "12"}}, 12},  {{{"interval", "soon"}}, 5},
      {{{"interval", nullptr}}, 5}, {{{"interval", -3.5}}, 1},   {{{"interval", 29.99}}, 29},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(whole_knob(c.params, "interval", 5, 1, 30), c.want) << c.params.dump();
  }
}

TEST(EngineReply, RecordKeysFirstThenTheLoadedDay) {
  EngineDay day{snap_at(at(2)), series_at({at(0), at(0, 30), at(2)}), {}};
  const ToolReply r = engine_reply(Json{{"b", 1}, {"a", 2}}, day);
  // "b" before "a" shows that the record's own order is kept, since sorted keys would come out the
  // other way round.
  EXPECT_EQ(r.reply.dump(), R"({"b":1,"a":2})");
  EXPECT_EQ(r.snap, day.snap);
  ASSERT_TRUE(r.series);
  EXPECT_EQ(r.series->size(), 3u);
}

}  // namespace
}  // namespace tolvex
