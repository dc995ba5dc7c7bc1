/*
 * Checks load() and _wing_strikes() against a scripted data layer. A Script holds the snapshot,
 * stored minutes, fill and morning records that its callbacks return, and notes how often and with
 * what they were called. Each load test sets up a Script, installs its callbacks through
 * ScopedDataLayer, runs load() on a live_ctx(), and then checks the series, the changed context
 * and the recorded calls. The Script must be declared before the scope, since the callbacks point
 * back into it.
 */
#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "option_tools/test_support.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;
using fixtures::make_snap;
using fixtures::series_at;
using fixtures::snap_at;
using fixtures::times_of;
using Times = std::vector<double>;

// Times are written as minutes after the 09:15 open: at(105) is 11:00:00 and at(106, 40) is
// 11:01:40.
double at(double minutes, double seconds = 0.0) { return kMondayOpen + minutes * 60.0 + seconds; }

// A live chain and stored minutes the test chooses; every call is counted.
struct Script {
  // The snapshot chain_at returns whatever was asked for, so hist tests use it as the replayed
  // minute too.
  SnapshotPtr live;
  Series stored;
  // Left empty, it stands for a data layer with no fill to report, which opens the way to
  // `historyFrom`.
  std::optional<Json> fill;
  std::optional<MorningRecord> morning;
  int fills = 0, mornings = 0, series_reads = 0;
  // The arguments of the latest fill and morning calls, kept so that tests can check what load()
  // asked for and not just what it got.
  std::vector<double> stamps;
  std::string fill_day;
  std::int64_t wing = 0;

  // The callbacks capture `this`, so the Script may be neither moved nor destroyed while they are
  // installed.
  DataLayer calls() {
    DataLayer d;
    d.chain_at = [this](auto&&...) { return live; };
    d.day_series = [this](auto&&...) {
      ++series_reads;
      return stored;
    };
    d.fill_day = [this](const std::string&, const std::string&, const std::string& day,
                        const std::vector<double>& s) {
      ++fills;
      stamps = s;
      fill_day = day;
      return fill;
    };
    d.morning = [this](const std::string&, const std::string&, const std::string&, double, std::int64_t each) {
      ++mornings;
      wing = each;
      return morning;
    };
    return d;
  }
};

// The empty-day fallback reads the store: a fresh data directory per test.
class Load : public fixtures::DataDirTest {};

// Leaves the mode at its default, which is live; the hist test sets its own.
ToolContext live_ctx(std::string source = "dhan") {
  ToolContext c;
  c.source = std::move(source);
  c.day = "2025-01-06";
  return c;
}

// `morning` is passed as true to show that it has no effect without a series. The expiry and
// source are still written back, because that happens before the early return.
TEST_F(Load, WithoutSeriesOnlyTheSnapshot) {
  Script s;
  s.live = snap_at(at(60), {{"source", "NSE"}});
  fixtures::ScopedDataLayer scoped(s.calls());
  ToolContext ctx = live_ctx();
  auto [snap, series] = load(ctx, false, true);
  EXPECT_EQ(snap, s.live);
  EXPECT_TRUE(series.empty());
  EXPECT_EQ(ctx.source, "nse") << "the public chain served a Dhan request";
  EXPECT_EQ(ctx.expiry, "2025-01-09");
  EXPECT_EQ(s.series_reads + s.fills + s.mornings, 0);
}

TEST_F(Load, SessionWindowEndsAt1531Inclusive) {
  // 376 minutes after 09:15 is 15:31.
  const double close_1531 = at(376);  // 15:31:00 IST
  const struct {
    const char* name;
    double ts;
    bool inside;
  } rows[] = {{"09:15:00", at(0), true}, {"15:31:00", close_1531, true}, {"15:31:01", close_1531 + 1, false},
              {"09:14:59", at(0) - 1, false}};
  for (const auto& row : rows) {
    Script s;
    s.live = snap_at(row.ts);
    fixtures::ScopedDataLayer scoped(s.calls());
    ToolContext ctx = live_ctx();
    auto [snap, series] = load(ctx, true);
    // Nothing is stored in these rows, so inside the window the series is just the live reading,
    // and outside it neither the fill nor the append takes place.
    EXPECT_EQ(s.fills, row.inside ? 1 : 0) << row.name;
    EXPECT_EQ(series.size(), row.inside ? 1u : 0u) << row.name << ": live reading appended";
  }
}

TEST_F(Load, AppendsTheLiveReadingOnlyPastThirtySeconds) {
  // The last stored minute is at(45). A gap of 30 s is not over the slack and the series keeps its
  // two minutes; 31 s is over it and the live reading makes three.
  for (double gap : {30.0, 31.0}) {
    Script s;
    s.stored = series_at({at(44), at(45)});
    s.live = snap_at(at(45) + gap);
    fixtures::ScopedDataLayer scoped(s.calls());
    ToolContext ctx = live_ctx();
    auto [snap, series] = load(ctx, true);
    EXPECT_EQ(series.size(), gap == 30.0 ? 2u : 3u) << gap;
    EXPECT_EQ(s.stamps, (Times{at(44), at(45)})) << "fill asked with the stored minutes only";
  }
}

TEST_F(Load, HistoryFromOnThePublicSource) {
  // The limit is 300 s after the open and is itself allowed. With nothing stored, the history
  // starts at the live reading, whose 0.75 s is cut to the whole second.
  const struct {
    const char* name;
    Times stored;
    std::optional<std::int64_t> want;
  } rows[] = {{"300 s after the open", {at(5)}, std::nullopt},
              {"301 s after the open", {at(5, 1)}, static_cast<std::int64_t>(at(5, 1))},
              {"nothing stored", {}, static_cast<std::int64_t>(at(60))}};
  for (const auto& row : rows) {
    Script s;
    s.stored = series_at(row.stored);
    s.live = snap_at(at(60, 0.75), {{"source", "NSE"}});
    fixtures::ScopedDataLayer scoped(s.calls());
    ToolContext ctx = live_ctx("nse");
    load(ctx, true);
    EXPECT_EQ(ctx.historyFrom, row.want) << row.name;
    EXPECT_FALSE(ctx.fill) << row.name;
  }
}

TEST_F(Load, QueuedFillRecordCopiedWithNulls) {
  Script s;
  s.stored = series_at({at(10)});
  s.live = snap_at(at(20));
  // Has `started`, which must not be copied, and lacks `stored`, `from` and `until`, which must
  // come out as null.
  s.fill = Json{{"state", "queued"}, {"done", 0}, {"total", 0}, {"message", "Waiting"}, {"started", 1.0}};
  fixtures::ScopedDataLayer scoped(s.calls());
  ToolContext ctx = live_ctx();
  load(ctx, true);
  ASSERT_TRUE(ctx.fill);
  EXPECT_EQ(common::dump(*ctx.fill),
            R"({"state": "queued", "done": 0, "total": 0, "stored": null, "message": "Waiting", "from": null, "until": null})");
  // A fill record ends day_fill before any history start is set.
  EXPECT_FALSE(ctx.historyFrom);
  EXPECT_EQ(s.fill_day, "2025-01-06");
}

TEST_F(Load, MockAppendsButNeverFillsOrRebuilds) {
  Script s;
  s.stored = series_at({at(10)});
  // 60 s after the stored minute, so the append applies to the mock market as well.
  s.live = snap_at(at(11), {{"source", "MOCK"}, {"mock", true}});
  fixtures::ScopedDataLayer scoped(s.calls());
  ToolContext ctx = live_ctx("mock");
  auto [snap, series] = load(ctx, true, true);
  EXPECT_EQ(series.size(), 2u);
  EXPECT_EQ(s.fills + s.mornings, 0);
  EXPECT_FALSE(ctx.morning);
}

TEST_F(Load, HistModeCutsAtTheReplayTime) {
  Script s;
  s.stored = series_at({at(10), at(11), at(12)});
  s.live = snap_at(at(11));
  fixtures::ScopedDataLayer scoped(s.calls());
  ToolContext ctx = live_ctx();
  ctx.mode = "hist";
  // The stored minute at(12) lies after the replayed one and is cut. The snapshot equals at(11)
  // but is not added a second time, since hist mode returns before the append.
  auto [snap, series] = load(ctx, true, true);
  EXPECT_EQ(times_of(series), (Times{at(10), at(11)}));
  EXPECT_EQ(s.fills + s.mornings, 0);
}

TEST_F(Load, MorningMinutesGoInFront) {
  Script s;
  s.stored = series_at({at(105), at(106)});  // 11:00 and 11:01
  s.live = snap_at(at(106, 40));
  // The first stored minute is at(105). Of the rebuilt ones, at(0) and at(104) are more than 30 s
  // earlier and go in front; at(104, 30) is exactly 30 s earlier and at(105) is the stored minute
  // itself, so both are dropped.
  s.morning = MorningRecord{"done", "", series_at({at(0), at(104), at(104, 30), at(105)})};
  fixtures::ScopedDataLayer scoped(s.calls());
  ToolContext ctx = live_ctx();
  auto [snap, series] = load(ctx, true, true);
  EXPECT_EQ(times_of(series), (Times{at(0), at(104), at(105), at(106), at(106, 40)}));
  ASSERT_TRUE(ctx.morning);
  EXPECT_EQ(common::dump(*ctx.morning), R"({"state": "done", "message": "", "until": )" +
                                            std::to_string(static_cast<std::int64_t>(at(105))) + "}");
  // 1.8 * 0.12 * sqrt(7 / 365) * 24010 / 50 = 14.4, rounded up to 15, plus 2. The width comes from
  // the first stored minute, not from the live reading.
  EXPECT_EQ(s.wing, 17) << "width of the first minute: IV 0.12, 7 days, step 50";
}

TEST_F(Load, RunningMorningLeavesTheSeries) {
  Script s;
  s.live = snap_at(at(30));
  // A record without snapshots still sets `ctx.morning`, so a page can show the state; `until` is
  // null because nothing was put in front.
  s.morning = MorningRecord{"running", "", {}};
  fixtures::ScopedDataLayer scoped(s.calls());
  ToolContext ctx = live_ctx();
  auto [snap, series] = load(ctx, true, true);
  EXPECT_EQ(series.size(), 1u);
  EXPECT_EQ(common::dump(*ctx.morning), R"({"state": "running", "message": "", "until": null})");
}

TEST_F(Load, EmptyDayFallsBackToTheNewestDayOfThisExpiry) {
  // Three days before Monday the 6th is Friday the 3rd.
  const double friday = kMondayOpen - 3 * 86400.0;
  quendal::STORE().put(*snap_at(friday + 600));
  // A later reading of another expiry on the same Friday: the search has to match the expiry and
  // not simply take the last entry.
  quendal::STORE().put(*snap_at(friday + 660, {{"expiry", "2025-01-16"}}));
  Script s;
  s.live = snap_at(at(30));
  DataLayer d = s.calls();
  std::vector<std::string> days_read;
  d.day_series = [&](const std::string&, const std::string&, const std::string&, const std::string& day) {
    days_read.push_back(day);
    // The store is used just to find the day; the minutes themselves come through day_series, so
    // the callback has to answer for Friday.
    return day == "2025-01-03" ? series_at({friday + 600}) : Series{};
  };
  fixtures::ScopedDataLayer scoped(std::move(d));
  ToolContext ctx = live_ctx();
  auto [snap, series] = load(ctx, true);
  // Monday is tried first, and Friday is read only because Monday came back empty.
  EXPECT_EQ(days_read, (std::vector<std::string>{"2025-01-06", "2025-01-03"}));
  EXPECT_EQ(times_of(series), (Times{friday + 600, at(30)}));
  EXPECT_EQ(s.fill_day, "2025-01-06");
  // The live reading of at(30) is in the series but not among the stamps, as the fill is asked
  // before the append.
  EXPECT_EQ(s.stamps, (Times{friday + 600}));
}

TEST(WingStrikes, WidthFromIvTimeAndStep) {
  // Builds 21 evenly spaced strikes around the spot with one IV on both sides, so the ATM IV is
  // the given value and the spacing is the given step.
  const auto chain = [](double iv, std::optional<double> T, double step, double spot) {
    auto s = make_snap(kMondayOpen);
    s->spot = spot;
    s->strikes.clear();
    for (int i = -10; i <= 10; ++i) s->strikes.push_back(spot + step * i);
    for (auto* side : {&s->ce, &s->pe}) side->iv.assign(s->strikes.size(), iv);
    s->T = T;
    return s;
  };
  // Before the limits, in table order: 15 + 2 = 17; 19 + 2 = 21 with the default IV of 0.15 and 7
  // days; 6 + 2 = 8 with the time raised to one day; 54 + 2 = 56, cut to 30; 3 + 2 = 5, raised to
  // 6.
  const struct {
    const char* name;
    std::shared_ptr<ChainSnapshot> snap;
    std::int64_t want;
  } rows[] = {
      {"worked example", chain(0.12, 7.0 / 365.0, 50, 24800), 17},
      {"no IV and no T", chain(quendal::NULL_VALUE, std::nullopt, 50, 24800), 21},
      {"T below a day", chain(0.12, 0.0005, 50, 24800), 8},
      {"capped at 30", chain(0.12, 0.25, 50, 24800), 30},
      {"raised to 6", chain(0.12, 1.0 / 365.0, 100, 24800), 6},
  };
  for (const auto& row : rows) EXPECT_EQ(_wing_strikes(*row.snap), row.want) << row.name;
  // Too little to measure a width gives the fixed 12, which lies within the limits but is not
  // computed.
  EXPECT_EQ(_wing_strikes(quendal::from_json(Json{{"symbol", "X"}})), 12) << "no strikes";
  EXPECT_EQ(_wing_strikes(quendal::from_json(Json{{"strikes", {100.0, 150.0}}, {"fwd", nullptr}})), 12)
      << "no forward and no spot";
}

}  // namespace
}  // namespace tolvex
