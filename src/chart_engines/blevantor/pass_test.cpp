/*
 * Tests the pass in two ways. First the engine's pass is compared, on random walks and several
 * settings, with a plain one that follows every live block on every bar. Then hand-made candles go
 * through analyse and the reply is checked event by event. Most of these series start with the
 * same break, which makes block 1 (97 to 100) on bar 6, add the bars under test, and are padded to
 * reach the minimum number of candles.
 */
#include "chart_engines/blevantor/pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "chart_engines/blevantor/blevantor.hpp"
#include "chart_engines/blevantor/test_candles.hpp"
#include "common/errors.hpp"

namespace blevantor {
namespace {

using common::Json;
using fixtures::candles_of;
using fixtures::first_break;
using fixtures::padded;
using fixtures::Row;

Bars bars_of(const std::vector<Row>& rows) {
  const Json candles = candles_of(rows);
  return detail::build_bars(detail::usable_candles(common::candle_table(candles)));
}

// The pass written the plain way: every live block followed on every bar, twins found by
// walking `live`. The engine's pass must agree with it exactly.
PassResult reference_pass(const Bars& b, const OrderBlockConfig& s) {
  PassResult r;
  // Kept in joining order, which decides the order of events within a bar and which overlapping
  // block is found first. A breaker joins again at the end.
  std::vector<std::size_t> live;
  std::int64_t seq = 0;
  struct Swing {
    std::size_t index;
    double price;
    bool broken;
  };
  std::optional<Swing> hi, lo;
  auto event = [&](const char* type, const Block& x, std::size_t i) {
    // Side, breaker flag and score are copied as they stand now, so an event must be recorded
    // before or after a change on purpose.
    r.events.push_back({type, x.dir, x.id, x.breaker, b.t[i], x.top, x.bottom, b.c[i],
                        score_of(x)});
  };
  // The index must be in the list, since erasing the end iterator is undefined; both callers take
  // it from there.
  auto erase = [&](std::size_t idx) { live.erase(std::find(live.begin(), live.end(), idx)); };
  auto brk = [&](std::size_t i, int side, Swing& sw) {
    // A swing breaks once: later closes beyond the same level record nothing until a new swing
    // replaces it.
    sw.broken = true;
    // Judged by the trend before this break, so it has to come before the trend is updated. The
    // first break, with trend 0, is a BOS.
    const char* kind = (side > 0 ? r.trend < 0 : r.trend > 0) ? "CHoCH" : "BOS";
    r.breaks.push_back({kind, side, sw.price, b.t[sw.index], b.t[i]});
    // The number is used up here, even when the overlap test below then drops the block.
    auto blk = make_block(b, s, seq, side, sw.index, i, kind);
    r.trend = side;
    if (!blk) return;
    for (std::size_t idx : live) {
      Block& x = r.blocks[idx];
      if (x.dir * side > 0 && !x.breaker && overlap(x, *blk) >= s.overlap) {
        // Only the first live block that overlaps enough is asked. Against a score of 48 the new
        // block needs more than 58; otherwise it is dropped and the old one stays.
        if (!(score_of(*blk) > score_of(x) + 10)) return;
        x.replaced = true;
        erase(idx);
        // Erasing invalidates the loop's iterators, so the loop must end at once.
        break;
      }
    }
    r.blocks.push_back(*blk);
    live.push_back(r.blocks.size() - 1);
    event("new", r.blocks.back(), i);
  };
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Walks a copy because a break erases from the list and may append to it. The copy also keeps
    // a fresh breaker from being followed again on the bar that made it.
    for (std::size_t idx : std::vector<std::size_t>(live)) {
      Block& x = r.blocks[idx];
      const bool up = x.dir > 0;
      // Breakers end by the close even under the wick setting.
      const bool close_rule = s.invalidation == "close" || x.breaker;
      const bool broke = close_rule ? (up ? b.c[i] < x.bottom : b.c[i] > x.top)
                                    : (up ? b.lo[i] < x.bottom : b.h[i] > x.top);
      if (broke) {
        erase(idx);
        if (x.breaker) {
          x.breakerEnd = b.t[i];
          event("break", x, i);
          continue;
        }
        x.endTime = b.t[i];
        // A block that already held its first visit stays held when a later visit breaks it.
        if (x.visit == Visit::none || x.visit == Visit::open) x.visit = Visit::failed;
        // Recorded before the side is turned, so the event shows the block as it was when it
        // broke.
        event("break", x, i);
        if (s.breakers) {
          x.breaker = true;
          x.dir = -x.dir;
          x.breakerTime = b.t[i];
          x.inside = false;
          // The breaker starts its own count, so its score is back at the full base.
          x.tests = 0;
          live.push_back(idx);
        }
        continue;
      }
      // Breaks were handled above, so under the close rule a low beneath the bottom still counts
      // as a visit here.
      const bool into = up ? b.lo[i] <= x.top : b.h[i] >= x.bottom;
      if (into && !x.inside) {
        x.inside = true;
        x.tests += 1;
        x.lastTouch = b.t[i];
        if (!x.breaker && x.visit == Visit::none) x.visit = Visit::open;
        // Recorded after the test is counted, so the first touch already shows 6 points less.
        event("touch", x, i);
      } else if (!into) {
        // Price left without breaking the block, which settles its first visit.
        if (x.inside && x.visit == Visit::open) x.visit = Visit::held;
        x.inside = false;
      }
    }
    // Runs after the live blocks were followed, so a new block is first followed on the next bar.
    if (hi && !hi->broken && b.c[i] > hi->price) brk(i, 1, *hi);
    if (lo && !lo->broken && b.c[i] < lo->price) brk(i, -1, *lo);
    const auto sw = static_cast<std::size_t>(s.swing);
    // A swing is known only once its right-hand bars exist: with a width of 2, bar 6 confirms bar
    // 4. As this comes after the break checks, the next bar is the first that can break it.
    if (i >= 2 * sw) {
      const std::size_t p = i - sw;
      if (pivot(b, s.swing, static_cast<std::int64_t>(p), true)) hi = Swing{p, b.h[p], false};
      if (pivot(b, s.swing, static_cast<std::int64_t>(p), false)) lo = Swing{p, b.lo[p], false};
    }
  }
  r.live = live;
  return r;
}

void expect_same(const PassResult& got, const PassResult& want, const std::string& name) {
  // The sizes are asserted first so that the loop cannot index past the shorter list. A failed
  // assertion leaves only this helper, and the caller goes on with its next settings.
  ASSERT_EQ(got.events.size(), want.events.size()) << name;
  for (std::size_t k = 0; k < got.events.size(); ++k) {
    const auto& g = got.events[k];
    const auto& w = want.events[k];
    // Scores are compared exactly, since both passes get them from the same functions.
    ASSERT_TRUE(std::string(g.type) == w.type && g.block == w.block && g.dir == w.dir &&
                g.breaker == w.breaker && g.time == w.time && g.score == w.score)
        << name << " event " << k;
  }
  ASSERT_EQ(got.blocks.size(), want.blocks.size()) << name;
  for (std::size_t k = 0; k < got.blocks.size(); ++k) {
    const Block& g = got.blocks[k];
    const Block& w = want.blocks[k];
    ASSERT_TRUE(g.id == w.id && g.dir == w.dir && g.breaker == w.breaker && g.tests == w.tests &&
                g.inside == w.inside && g.visit == w.visit && g.replaced == w.replaced &&
                g.endTime == w.endTime && g.breakerEnd == w.breakerEnd &&
                g.lastTouch == w.lastTouch)
        << name << " block " << k;
  }
  EXPECT_EQ(got.live, want.live) << name;
  EXPECT_EQ(got.breaks.size(), want.breaks.size()) << name;
  EXPECT_EQ(got.trend, want.trend) << name;
}

TEST(Pass, AgreesWithFollowingEveryBlockOnEveryBar) {
  // Between them these cover both invalidation rules, breakers on and off, body ranges and strict
  // and loose overlap; a low minimum displacement lets more blocks through.
  const Json configs[] = {
      Json::object(),
      {{"swing", 2}, {"minDisplacement", 0}},
      {{"swing", 3}, {"invalidation", "wick"}, {"minDisplacement", 0.3}},
      {{"swing", 2}, {"breakers", false}, {"maxOverlap", 0.1}, {"minDisplacement", 0}},
      {{"swing", 4}, {"bodyOnly", true}, {"maxOverlap", 1.0}, {"minDisplacement", 0.5}},
  };
  std::size_t events = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    // Rising and falling walks join the flat one, so blocks of both sides pile up out of reach of
    // price, where the engine parks them.
    for (double drift : {0.0, 0.08, -0.08}) {
      const Bars b = bars_of(fixtures::random_walk(1500, seed, drift));
      for (const Json& cfg : configs) {
        const OrderBlockConfig s = _settings(cfg);
        const auto name = "seed " + std::to_string(seed) + " drift " + std::to_string(drift) +
                          " cfg " + cfg.dump();
        const PassResult got = run_pass(b, s);
        events += got.events.size();
        expect_same(got, reference_pass(b, s), name);
      }
    }
  }
  // Without this, two passes that record nothing would agree and the test would prove nothing.
  EXPECT_GT(events, 2000u);
}

// The pointers lead into the reply, so it must be a named object that outlives the result.
std::vector<const Json*> events_of(const Json& reply, std::int64_t block) {
  std::vector<const Json*> out;
  for (const auto& e : reply["events"]) {
    if (e["block"] == block) out.push_back(&e);
  }
  return out;
}

// A width of 2 lowers the minimum to 24 candles and confirms a swing two bars later, which keeps
// the hand-made series short.
const Json cfg2 = {{"swing", 2}};

TEST(Analyse, ABlockIsNotVisitedOnTheBarThatMadeIt) {
  // Bar 6 both makes the block (97 to 100) and reaches down to 98.5.
  const Json r = analyse(candles_of(padded(first_break(), 104)), cfg2);
  const auto ev = events_of(r, 1);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ((*ev[0])["type"], "new");
  EXPECT_EQ((*ev[0])["time"], fixtures::time_of(6));
  EXPECT_EQ((*ev[0])["score"], 41);
  EXPECT_EQ(r["breaks"][0]["type"], "BOS");
  EXPECT_EQ(r["status"]["trend"], 1);
}

TEST(Analyse, CloseOrWickInvalidation) {
  // Bar 7 pierces the bottom (97) but closes inside the block.
  auto rows = first_break();
  // The low of 96.5 is under the bottom and the close of 98 above it, so the wick rule breaks the
  // block and the close rule sees a visit.
  rows.push_back({103.8, 104, 96.5, 98});
  rows = padded(rows, 104);
  struct Case {
    const char* invalidation;
    const char* want;
  };
  for (const Case c : {Case{"close", "touch"}, Case{"wick", "break"}}) {
    Json cfg = cfg2;
    cfg["invalidation"] = c.invalidation;
    const Json r = analyse(candles_of(rows), cfg);
    const auto ev = events_of(r, 1);
    // Later bars may add events of their own; only the one on bar 7 matters.
    ASSERT_GE(ev.size(), 2u) << c.invalidation;
    EXPECT_EQ((*ev[1])["type"], c.want) << c.invalidation;
    EXPECT_EQ((*ev[1])["time"], fixtures::time_of(7)) << c.invalidation;
  }
}

TEST(Analyse, ABrokenBlockTurnsIntoABreakerOfTheOtherSide) {
  auto rows = first_break();
  rows.push_back({103.8, 104, 99.5, 99.8});  // 7: touch
  rows.push_back({99.8, 101, 100.5, 100.8});  // 8: leaves: held
  rows.push_back({100.8, 101, 95.5, 96});     // 9: closes below 97: break
  rows.push_back({96, 96.5, 95, 95.5});       // 10: below the breaker
  rows.push_back({95.5, 97.5, 96.8, 96.9});   // 11: wick into the breaker
  rows.push_back({96.9, 97.2, 94, 94.5});     // 12: still inside, then leaves below
  rows.push_back({94.5, 94.8, 93.5, 94});
  rows.push_back({94, 101, 93.9, 100.5});  // 14: closes above 100: the breaker ends
  // Both rules must give the same story: bar 9 is below 97 by low and by close, and afterwards the
  // block is a breaker, which goes by the close.
  for (const bool wick : {false, true}) {
    Json cfg = cfg2;
    cfg["invalidation"] = wick ? "wick" : "close";
    const Json r = analyse(candles_of(padded(rows, 101, 30)), cfg);
    const auto ev = events_of(r, 1);
    ASSERT_EQ(ev.size(), 5u) << wick;
    // Bar 12 reaches 97.2 and is still inside, so it adds no second touch; bar 14 breaks the
    // breaker and that is checked before any visit.
    const std::pair<const char*, const char*> want[] = {
        {"new", "bull"}, {"touch", "bull"}, {"break", "bull"}, {"touch", "bear"}, {"break", "bear"}};
    for (std::size_t k = 0; k < 5; ++k) {
      EXPECT_EQ((*ev[k])["type"], want[k].first) << k;
      EXPECT_EQ((*ev[k])["side"], want[k].second) << k;
      // The break at index 2 still shows the block before it turned, so the flag is set from index
      // 3 on.
      EXPECT_EQ((*ev[k])["breaker"], k >= 3) << k;
    }
    EXPECT_EQ((*ev[4])["time"], fixtures::time_of(14));
    EXPECT_EQ(r["stats"]["held"], 1);  // held on its first visit, broken on a later one
  }
}

TEST(Analyse, WithoutBreakersABrokenBlockIsGone) {
  auto rows = first_break();
  rows.push_back({103.8, 104, 95.5, 96});  // 7: broken before any visit
  Json cfg = cfg2;
  cfg["breakers"] = false;
  cfg["keepBroken"] = 5;
  const Json r = analyse(candles_of(padded(rows, 96)), cfg);
  const auto ev = events_of(r, 1);
  // Bar 7 opens above the block and closes below it. The break is checked before the visit, so
  // there is no touch, and a block never visited counts as failed.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ((*ev[1])["breaker"], false);
  EXPECT_EQ(r["stats"]["failed"], 1);
  const Json& row = r["blocks"].back();
  EXPECT_EQ(row["id"], 1);
  EXPECT_EQ(row["state"], "broken");
  EXPECT_EQ(row["brokenTime"], fixtures::time_of(7));
}

// Block 1 (97 to 100) is touched, then a second bullish block forms inside it (97.5 to
// 99.9). With a gap under it the new block outscores the touched one by more than 10.
std::vector<Row> twin_rows(bool gap) {
  auto rows = first_break();
  // These are bars 7 to 15. Bar 7 (105) is the next swing high and bar 11 breaks it with its close
  // of 105.8; bar 9 is the turn and block candle. A low of 100.8 on bar 11 clears the high of bar
  // 9 (99.9) and makes the gap, 99.8 does not. Bar 15 then closes above the swing high of bar 12.
  const std::vector<Row> more = {{103.8, 105, 103, 104.5},    {104.5, 104.8, 101, 101.5},
                                 {99.8, 99.9, 97.5, 98},      {98, 101.5, 98.2, 101},
                                 {101, 106, gap ? 100.8 : 99.8, 105.8},
                                 {105.8, 106.5, 105, 106},    {106, 106.2, 104, 104.5},
                                 {104.5, 105, 103, 103.5},    {103.5, 109, 103.4, 108.8}};
  rows.insert(rows.end(), more.begin(), more.end());
  return padded(rows, 109.5, 30);
}

TEST(Analyse, AWeakerOverlappingBlockIsDroppedAndItsNumberSkipped) {
  std::vector<double> vols(30, 1.0);
  // The touch on bar 9 takes block 1 from 54 to 48, so a rival needs more than 58.
  vols[4] = 3;  // heavy block candle: block 1 scores 54
  const Json r = analyse(candles_of(twin_rows(false), vols), {{"swing", 2}, {"keepBroken", 5}});
  std::vector<std::int64_t> ids;
  for (const auto& e : r["events"]) {
    if (e["type"] == "new") ids.push_back(e["block"].get<std::int64_t>());
  }
  // The dropped candidate had already taken number 2.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(r["stats"]["blocks"], 2);
  EXPECT_EQ(r["breaks"].size(), 3u);  // the break stands without its block
}

TEST(Analyse, AStrongerOverlappingBlockReplacesTheOldOne) {
  std::vector<double> vols(30, 1.0);
  vols[4] = 3;
  // The gap adds 20 points to the same candidate, enough to pass 58.
  const Json r = analyse(candles_of(twin_rows(true), vols), {{"swing", 2}, {"keepBroken", 5}});
  EXPECT_EQ(r["stats"]["blocks"], 3);
  EXPECT_EQ(r["status"]["live"], Json({{"bull", 2}, {"bear", 0}}));
  const Json& dead = r["blocks"].back();
  EXPECT_EQ(dead["id"], 1);
  EXPECT_EQ(dead["state"], "broken");
  EXPECT_EQ(dead["replaced"], true);
  // A replaced block leaves the live list without being broken by price, so it has no end time.
  EXPECT_TRUE(dead["brokenTime"].is_null());
  // Only its creation and the touch on bar 9.
  EXPECT_EQ(events_of(r, 1).size(), 2u);  // no event for the replacement
}

TEST(Analyse, StructureBreaksBosThenChoch) {
  auto rows = first_break();
  // Bar 4 became the swing low on bar 6, so bar 7 may break it. The trend is up from the first
  // break, which makes this one a CHoCH.
  rows.push_back({103.8, 104, 96, 96.5});  // 7: closes below the swing low at 97
  const Json r = analyse(candles_of(padded(rows, 96.5)), cfg2);
  ASSERT_GE(r["breaks"].size(), 2u);
  EXPECT_EQ(r["breaks"][0]["type"], "BOS");
  EXPECT_EQ(r["breaks"][1]["type"], "CHoCH");
  EXPECT_EQ(r["breaks"][1]["side"], -1);
  EXPECT_EQ(r["breaks"][1]["level"], 97.0);
  EXPECT_EQ(r["breaks"][1]["fromTime"], fixtures::time_of(4));
}

TEST(Analyse, TooFewCandles) {
  const auto rows = padded(first_break(), 104, 30);
  // Exactly 30 candles are enough for the default settings.
  EXPECT_NO_THROW(analyse(candles_of(rows), Json::object()));
  Json short_by_one = candles_of(rows);
  short_by_one[3]["close"] = "99.5";  // text is rejected, even when it spells a number
  // One unusable candle leaves 29, although the list still holds 30.
  try {
    analyse(short_by_one, Json::object());
    FAIL() << "expected a refusal";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "Blevantor needs at least 30 candles.");
  }
  try {
    // A width of 30 needs 2 * 30 + 20 candles.
    analyse(candles_of(rows), {{"swing", 30}});
    FAIL() << "expected a refusal";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "Blevantor needs at least 80 candles.");
  }
  EXPECT_THROW(analyse(Json(nullptr), Json::object()), common::ValueError);
}

TEST(Analyse, IntakeAndTimes) {
  Json candles = candles_of(padded(first_break(), 104, 30));
  candles[0]["open"] = true;            // taken as 1.0
  candles[1]["time"] = nullptr;         // falls back to its position
  candles[2]["time"] = "1700000120";    // text of a whole number
  candles.push_back({{"open", 1}});     // rejected without a word
  candles.push_back("not a candle");
  const Json r = analyse(candles, cfg2);
  // The two rejected entries are not counted.
  EXPECT_EQ(r["bars"], 30);
  // The broken swing high is bar 2, so its time shows that the text was read as a number.
  EXPECT_EQ(r["breaks"][0]["fromTime"], fixtures::time_of(2));

  // The prices of candle 5 are fine, so it is kept and its time must be read; unlike a bad price,
  // a bad time stops the analysis.
  for (const Json& bad : {Json(NAN), Json(INFINITY), Json("12.5"), Json::array({1})}) {
    Json broken = candles_of(padded(first_break(), 104, 30));
    broken[5]["time"] = bad;
    EXPECT_THROW(analyse(broken, cfg2), CandleTimeError) << bad.dump();
  }
}

TEST(Analyse, VolumePresenceNeedsMoreThanSixtyPercent) {
  const auto rows = padded(first_break(), 104, 100);
  for (const int with : {60, 61}) {
    std::vector<double> vols(100, 0.0);
    for (int k = 0; k < with; ++k) vols[k] = 2;
    Json candles = candles_of(rows, vols);
    // This candle had volume 0 in both cases. If the text counted, the case of 60 would reach 61
    // and flip.
    candles[99]["volume"] = "5";  // text never counts
    EXPECT_EQ(analyse(candles, cfg2)["stats"]["hasVolume"], with == 61) << with;
  }
}

TEST(Analyse, OnlyTheNewest40000BarsAreAnalysed) {
  const auto rows = fixtures::random_walk(40'050, 3);
  Json candles = candles_of(rows);
  // Without a time each bar takes its position instead.
  for (auto& c : candles) c.erase("time");
  const Json r = analyse(candles, Json::object());
  EXPECT_EQ(r["bars"], 40000);
  // The last close is still the price, so it was the 50 oldest candles that were left out.
  EXPECT_EQ(r["status"]["price"], rows.back()[3]);
  EXPECT_LE(r["events"].size(), 300u);
  EXPECT_LE(r["breaks"].size(), 60u);
  EXPECT_LT(r["events"].back()["time"].get<std::int64_t>(), 40000);  // positions, not times
}

}  // namespace
}  // namespace blevantor
