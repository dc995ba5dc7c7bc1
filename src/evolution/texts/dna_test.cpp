/*
 * Checks the market record on synthetic candles whose every jump, gap, body and volume is chosen
 * so that the expected figures can be worked out by hand. The builders lay down quiet bars first,
 * to get past the warm-up, and then one fixed-length block per event. Each test feeds such a
 * series to market_dna and compares findings, weights or the dumped record. Many cases sit on
 * either side of a sample limit, so changing a limit, a block length or the quiet lead-in shifts
 * what they prove.
 */
#include "evolution/texts/dna.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/json/json_text.hpp"
#include "evolution/data/constants.hpp"
#include "testing/candles.hpp"

namespace marnix {
namespace {

using common::Json;
using testing_support::BarClock;
using testing_support::CandleRow;
using testing_support::CandleVolumes;

constexpr std::int64_t DAY = 86400;
constexpr std::int64_t DAY0 = 19675 * DAY;  // a UTC midnight

const CandleVolumes NO_VOLUME{{}, std::nullopt};

Data data_of(const std::vector<CandleRow>& rows, const char* segment, std::int64_t tf, const CandleVolumes& vol,
             BarClock clock) {
  return Data(testing_support::candle_list(rows, vol, clock), segment, tf);
}

// Daily crypto bars are not intraday, so the hour and gap measurements stay out and only volume
// can add a third finding.
Data daily(const std::vector<CandleRow>& rows, const CandleVolumes& vol = NO_VOLUME) {
  return data_of(rows, "crypto", DAY, vol, {DAY0, DAY});
}

// Each bar has a range of exactly 1 and no body, which makes the median range 1 and keeps the ATR
// at 1 or above.
void flat(std::vector<CandleRow>& rows, std::size_t count, double price) {
  for (std::size_t i = 0; i < count; ++i) rows.push_back({price, price + 0.5, price - 0.5, price});
}

// Quiet bars at 100, then after the warm-up one event per entry: a jump of 10 (up and down
// in turn, four strong bars) and four bars later a step of 0.5 with the jump when it runs on,
// against it when it turns back.
std::vector<CandleRow> strong_moves(const std::vector<bool>& runs_on) {
  std::vector<CandleRow> rows;
  flat(rows, 240, 100);
  double price = 100;
  for (std::size_t e = 0; e < runs_on.size(); ++e) {
    const double dir = e % 2 == 0 ? 1 : -1;
    // The jump exceeds twice the ATR on the four bars whose look-back spans it, so each event
    // gives four strong bars.
    price += 10 * dir;
    flat(rows, 4, price);
    // A step of 0.5 stays under twice the ATR, so it decides the outcome of the four strong bars
    // without adding new ones.
    price += (runs_on[e] ? dir : -dir) * 0.5;
    // The 16 bars bring the four-bar look-back to rest before the next jump.
    flat(rows, 16, price);
  }
  return rows;
}

// Puts the events that go on first and those that turn back after them; only the counts matter to
// the shares.
std::vector<bool> outcomes(std::size_t on, std::size_t back) {
  std::vector<bool> v(on, true);
  v.insert(v.end(), back, false);
  return v;
}

const char* const PLAN_RUN = "Starts with trend and breakout ideas, stops from 1.0 to 2.2 \u00d7 ATR, then lets the results decide.";
const char* const PLAN_TURN =
    "Starts with pullback and reversal ideas, stops from 1.2 to 3.0 \u00d7 ATR, then lets the results decide.";

// Four strong bars per event give the shares: outcomes(2, 3) is 8 of 20 = 0.4 and outcomes(5, 3)
// is 20 of 32 = 0.625. outcomes(1, 3) has only 16 strong bars, so 0.5 stands instead of the
// measured 0.25. The 62.5% of the third case prints as 62% because halves round to even.
TEST(MarketDna, ContinuationSetsWeightsStopsAndPlan) {
  struct {
    const char* name;
    std::vector<bool> events;
    const char* character;
    const char* value;
    double run, turn, continuation;
    StopK stop_k;
    const char* plan;
  } cases[] = {
      {"16 strong moves", outcomes(1, 3), "Character: runs on more often than it turns back", "run on 50%", 1.0, 1.0, 0.5,
       {1.0, 2.2}, PLAN_RUN},
      {"cont 0.4", outcomes(2, 3), "Character: turns back more often than it runs on", "run on 40%", 0.92, 1.08, 0.4,
       {1.2, 3.0}, PLAN_TURN},
      {"cont 0.625", outcomes(5, 3), "Character: runs on more often than it turns back", "run on 62%", 1.1, 0.9, 0.625,
       {1.0, 2.2}, PLAN_RUN},
      {"cont 0.5 counts as running on", outcomes(3, 3), "Character: runs on more often than it turns back",
       "run on 50%", 1.0, 1.0, 0.5, {1.0, 2.2}, PLAN_RUN},
  };
  for (const auto& c : cases) {
    const Data d = daily(strong_moves(c.events));
    const MarketDna dna = market_dna(d, WARMUP, static_cast<std::int64_t>(d.n()));
    // An assertion that stops the test, since the lines below index the findings.
    ASSERT_EQ(dna.findings.size(), 2u) << c.name;  // daily bars without volume
    EXPECT_EQ(dna.findings[0].text, c.character) << c.name;
    EXPECT_EQ(dna.findings[0].value, c.value) << c.name;
    EXPECT_EQ(dna.findings[1].text, "Normal 1D range (median)") << c.name;
    EXPECT_EQ(dna.findings[1].value, "1") << c.name;
    EXPECT_EQ(dna.weights->to_json(), (Json{{"run", c.run}, {"turn", c.turn}})) << c.name;
    EXPECT_EQ(dna.continuation, c.continuation) << c.name;
    EXPECT_EQ(dna.stop_k.low, c.stop_k.low) << c.name;
    EXPECT_EQ(dna.stop_k.high, c.stop_k.high) << c.name;
    EXPECT_EQ(dna.plan, c.plan) << c.name;
    EXPECT_TRUE(dna.to_json()["hours"].is_null()) << c.name;
  }
}

TEST(MarketDna, RecordShapeAndAnEmptyPart) {
  const Data d = daily(strong_moves(outcomes(5, 3)));
  // Equal bounds leave no bar: the continuation falls back to 0.5, both weights become 0.6 + 0.8 *
  // 0.5 = 1.0 and the range is 0.
  const MarketDna empty = market_dna(d, 300, 300);
  // Comparing the dumped text pins the order of the keys and the number format as well as the
  // values.
  EXPECT_EQ(common::dump(empty.to_json()),
            R"j({"findings": [{"text": "Character: runs on more often than it turns back", "value": "run on 50%"}, )j"
            R"j({"text": "Normal 1D range (median)", "value": "0"}], "weights": {"run": 1.0, "turn": 1.0}, )j"
            R"j("stopK": [1.0, 2.2], "continuation": 0.5, "range": 0.0, "hours": null, "plan": "Starts with trend and )j"
            R"j(breakout ideas, stops from 1.0 to 2.2 \u00d7 ATR, then lets the results decide."})j");
  // The series has 240 + 8 * 20 = 400 bars, so lo = 400 is the end and hi lies before it; reversed
  // bounds act like an empty part.
  EXPECT_EQ(common::dump(market_dna(d, 400, 100).to_json()), common::dump(empty.to_json()));
  // Bounds outside the bars are clamped, never read past the end.
  EXPECT_EQ(market_dna(d, -50, 1000000).continuation, 0.625);
}

// 152.25 is exact in binary, so it is a true tie and goes to the even digit, 152.2. 10000 needs
// more than four digits before the point and so switches to the exponent form.
TEST(MarketDna, BarRangeFourDigits) {
  struct {
    double range;
    const char* want;
  } cases[] = {{152.25, "152.2"}, {1234.56, "1235"}, {3.0, "3"}, {0.00012345, "0.0001234"}, {10000, "1e+04"}};
  for (const auto& c : cases) {
    // Low at r and high at 2r: a range of exactly r.
    const Data d = daily(std::vector<CandleRow>(5, CandleRow{c.range, 2 * c.range, c.range, c.range}));
    // Five bars lie within the warm-up, so this also shows that the range is measured from lo.
    const MarketDna dna = market_dna(d, 0, 5);
    EXPECT_EQ(dna.range, c.range) << c.want;
    EXPECT_EQ(dna.findings[1].value, c.want) << c.want;
  }
}

TEST(MarketDna, NothingAtOrAfterHiCounts) {
  std::vector<CandleRow> rows = strong_moves(outcomes(5, 3));
  const std::int64_t hi = 300;  // inside the third event
  const std::string before = common::dump(market_dna(daily(rows), 0, hi).to_json());
  for (std::size_t i = static_cast<std::size_t>(hi); i < rows.size(); ++i) {
    // Scaling all four prices keeps the later candles well formed while their closes and ranges
    // change, so only a read at or past hi could alter the record.
    for (double& x : rows[i]) x *= 1.5;
  }
  EXPECT_EQ(common::dump(market_dna(daily(rows), 0, hi).to_json()), before);
}

// One-minute bars on UTC from 05:20, so bar 220 opens at 09:00; each hour's bars have the
// body share given for it (0.5 for the warm-up), `hi` bars in all.
Data hourly_bodies(const std::vector<std::pair<std::int64_t, double>>& hours, std::size_t last_hour_bars) {
  std::vector<CandleRow> rows;
  // The range is always 1, so the body share equals the body passed in.
  const auto bar = [&rows](double body) { rows.push_back({100, 101, 100, 100 + body}); };
  for (int i = 0; i < 220; ++i) bar(0.5);
  for (std::size_t h = 0; h < hours.size(); ++h) {
    // Only the last hour can be cut short, which puts it on either side of the 30-bar limit.
    const std::size_t count = h + 1 == hours.size() ? last_hour_bars : 60;
    for (std::size_t k = 0; k < count; ++k) bar(hours[h].second);
  }
  // 320 minutes past midnight is 05:20, and the 220 lead-in bars end at 09:00, so every later
  // block of 60 fills one clock hour.
  return data_of(rows, "crypto", 60, NO_VOLUME, {DAY0 + 320 * 60, 60});
}

// With 29 bars the hour of 11 drops out, two hours remain and the whole measurement is withheld,
// not just that hour. The tie case uses a body of 0.5, which is exact in binary, so the three
// means are truly equal and the order of first meeting decides.
TEST(MarketDna, CleanestAndChoppiestHours) {
  struct {
    const char* name;
    std::vector<std::pair<std::int64_t, double>> hours;
    std::size_t last_hour_bars;
    const char* want_hours;  // the record's "hours"
    const char* text;        // the finding, or "" for none
  } cases[] = {
      {"best 14 and 9 by clock", {{9, 0.8}, {10, 0.5}, {11, 0.1}, {12, 0.5}, {13, 0.5}, {14, 0.9}}, 60,
       R"({"best": [14, 9], "worst": 11})", "Cleanest hours 09:00, 14:00; choppiest 11:00"},
      {"30 bars make an hour", {{9, 0.5}, {10, 0.3}, {11, 0.9}}, 30, R"({"best": [11, 9], "worst": 10})",
       "Cleanest hours 09:00, 11:00; choppiest 10:00"},
      {"29 bars do not, even the cleanest", {{9, 0.5}, {10, 0.3}, {11, 0.9}}, 29, "null", ""},
      {"equal means keep the first met", {{9, 0.5}, {10, 0.5}, {11, 0.5}}, 60, R"({"best": [9, 10], "worst": 9})",
       "Cleanest hours 09:00, 10:00; choppiest 09:00"},
  };
  for (const auto& c : cases) {
    const Data d = hourly_bodies(c.hours, c.last_hour_bars);
    const MarketDna dna = market_dna(d, 0, static_cast<std::int64_t>(d.n()));
    EXPECT_EQ(common::dump(dna.to_json()["hours"]), c.want_hours) << c.name;
    EXPECT_EQ(dna.findings[1].text, "Normal 1m range (median)") << c.name;
    if (*c.text == '\0') {
      EXPECT_EQ(dna.findings.size(), 2u) << c.name;
    } else {
      ASSERT_EQ(dna.findings.size(), 3u) << c.name;
      EXPECT_EQ(dna.findings[2].text, c.text) << c.name;
      EXPECT_EQ(dna.findings[2].value, "by hour") << c.name;
    }
  }
}

// Five-minute sessions of 12 bars a day on a session market: 19 quiet sessions of warm-up,
// then one session per entry opening 2 above the last close and moving 0.5 with the gap
// by its fourth bar when it follows, against it when it fills.
Data gap_sessions(const std::vector<bool>& follows, const char* segment = "world") {
  std::vector<CandleRow> rows;
  double price = 100;
  for (int s = 0; s < 19; ++s) flat(rows, 12, price);
  for (bool follow : follows) {
    // The gap of 2 is well above 0.3 ATR for bars with a range of 1; the quiet sessions before
    // have no gap and count for nothing.
    price += 2;
    flat(rows, 3, price);
    // The move comes with the fourth bar, whose close is the one gap_days compares with the
    // session's open.
    price += follow ? 0.5 : -0.5;
    flat(rows, 9, price);
  }
  Json candles = Json::array();
  const Json list = testing_support::candle_list(rows, NO_VOLUME, {0, 300});
  for (std::size_t i = 0; i < list.size(); ++i) {
    Json c = list[i];
    // Replaces the list's running times so that every 12 bars start on a new day at 14:00 UTC,
    // five minutes apart; the change of day is what makes sessions.
    c["time"] = DAY0 + static_cast<std::int64_t>(i / 12) * DAY + 14 * 3600 + static_cast<std::int64_t>(i % 12) * 300;
    candles.push_back(std::move(c));
  }
  return Data(candles, segment, 300);
}

// 9 of 15 days is 0.6, and one day fewer falls below the limit. 6 of 20 is 0.3, reported as 70%
// for filling back, and an even split counts as running on. The crypto case has the same bars as
// the first, so only the segment keeps the finding out.
TEST(MarketDna, GapDays) {
  struct {
    const char* name;
    std::vector<bool> follows;
    const char* segment;
    const char* text;
    const char* value;
  } cases[] = {
      {"15 days, 0.6 follow", outcomes(9, 6), "world", "Gap days run on with the gap", "60%"},
      {"14 days", outcomes(9, 5), "world", "", ""},
      {"20 days, 0.3 follow", outcomes(6, 14), "world", "Gap days fill back", "70%"},
      {"20 days, 0.5 follow", outcomes(10, 10), "india-index", "Gap days run on with the gap", "50%"},
      {"no sessions on crypto", outcomes(9, 6), "crypto", "", ""},
  };
  for (const auto& c : cases) {
    const Data d = gap_sessions(c.follows, c.segment);
    const MarketDna dna = market_dna(d, 0, static_cast<std::int64_t>(d.n()));
    if (*c.text == '\0') {
      EXPECT_EQ(dna.findings.size(), 2u) << c.name;
      continue;
    }
    ASSERT_EQ(dna.findings.size(), 3u) << c.name;
    EXPECT_EQ(dna.findings[2].text, c.text) << c.name;
    EXPECT_EQ(dna.findings[2].value, c.value) << c.name;
  }
}

// Daily bars with volume 37: quiet stretches at 100, each broken by one close at 102 with
// the volume and the eight-bar follow-through given per breakout.
struct Breakout {
  double volume;
  double follow;
};

Data breakouts(const std::vector<Breakout>& list) {
  std::vector<CandleRow> rows;
  std::vector<double> volumes;
  const auto quiet = [&](std::size_t count) {
    flat(rows, count, 100);
    volumes.insert(volumes.end(), count, 37);
  };
  quiet(240);
  for (const Breakout& b : list) {
    // A close of 102 clears the 100.5 highs of the quiet bars.
    flat(rows, 1, 102);
    volumes.push_back(b.volume);
    // The eighth of these bars is the one forward_move reads, so the move is exactly `follow`
    // before it is divided by the ATR.
    flat(rows, 8, 102 + b.follow);
    volumes.insert(volumes.end(), 8, 37);
    // After 21 quiet bars the earlier highs have left the 20-bar window, so the next 102 is a
    // fresh breakout. One block is 1 + 8 + 21 = 30 bars.
    quiet(21);
  }
  return daily(rows, CandleVolumes{volumes, Json(37)});
}

std::vector<Breakout> mix(std::size_t loud, double loud_follow, std::size_t quiet, double quiet_follow,
                          std::size_t neither, double neither_follow) {
  std::vector<Breakout> out;
  // 57 against 19 bars of 37 is a ratio of exactly 1.5; 37 is exactly 1.0.
  for (std::size_t i = 0; i < loud + quiet + neither; ++i) {
    if (i < loud) {
      out.push_back({57, loud_follow});
    } else if (i < loud + quiet) {
      // A volume of 20 among 19 bars of 37 averages 36.15, a ratio of about 0.55 and so clearly
      // quiet.
      out.push_back({20, quiet_follow});
    } else {
      out.push_back({37, neither_follow});
    }
  }
  return out;
}

// The fall of 5 after the middle breakouts would shift the figure if they were counted in either
// group.
TEST(MarketDna, LoudAgainstQuietBreakouts) {
  // Loud ones run 2 further, quiet ones stay, and those of ratio 1.0 (neither) fall back 5.
  const Data d = breakouts(mix(12, 2, 12, 0, 6, -5));
  const MarketDna dna = market_dna(d, 0, static_cast<std::int64_t>(d.n()));
  ASSERT_EQ(dna.findings.size(), 3u);
  const std::vector<double>& atr = *d.atr(14);
  double sum = 0;
  // The loud breakouts come first, at bars 240, 270, 300 and so on. The quiet group's mean is 0,
  // so the edge is the loud mean alone.
  for (std::size_t k = 0; k < 12; ++k) sum += 2 / atr[240 + 30 * k];
  EXPECT_EQ(dna.findings[2].text, "Volume helps breakouts");
  EXPECT_EQ(dna.findings[2].value, fmt::format("{:+.2f} ATR", sum / 12));

  // With no follow-through on either side the edge is exactly 0, which must not count as help.
  const Data level = breakouts(mix(12, 0, 12, 0, 6, -5));
  const MarketDna none = market_dna(level, 0, static_cast<std::int64_t>(level.n()));
  ASSERT_EQ(none.findings.size(), 3u);
  EXPECT_EQ(none.findings[2].text, "Volume does not help breakouts");
  EXPECT_EQ(none.findings[2].value, "+0.00 ATR");

  // The first list has 12 + 12 + 5 = 29 breakouts, one short of 30. The second reaches 30 but has
  // only 9 quiet ones, so it tests the limit of ten per group.
  struct {
    const char* name;
    std::vector<Breakout> list;
  } too_few[] = {{"29 breakouts", mix(12, 2, 12, 0, 5, 0)}, {"9 quiet ones", mix(15, 2, 9, 0, 6, 0)}};
  for (const auto& c : too_few) {
    const Data few = breakouts(c.list);
    EXPECT_EQ(market_dna(few, 0, static_cast<std::int64_t>(few.n())).findings.size(), 2u) << c.name;
  }
}

}  // namespace
}  // namespace marnix
