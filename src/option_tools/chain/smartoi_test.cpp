/*
 * Checks the "smartoi" page and the _smart_at function beneath it: which base a window selects,
 * how knobs are echoed, when the timeline gains a row, and how missing data counts. The fixture
 * records a day in which OI grows by a fixed amount each minute, so a signal's OI change reveals
 * which minute served as base. Tests that need another picture replace `day` and `shown` before
 * calling the page.
 */
#include "option_tools/chain/chain_fixture.hpp"

namespace tolvex {
namespace {

using namespace chain_tests;

// A day from the open to the minute shown in which only the 24000 call moves: its OI by 10
// and its premium by 0.5 a minute, so the largest signal's OI change tells the base's age.
class SmartOi : public fixtures::ChainPage {
 protected:
  void SetUp() override {
    fixtures::ChainPage::SetUp();
    day.clear();
    for (int m = 0; m <= 60; ++m) {
      auto s = chain_snap(kMondayOpen + 60.0 * m);
      s->ce.oi[2] = 1000.0 + 10.0 * m;
      s->ce.ltp[2] = 72.0 + 0.5 * m;
      // Makes the change since the previous close 1600, which no minute of the day could give: the
      // open gives 600.
      s->ce.prevOi[2] = 0.0;
      day.push_back(s);
    }
    // The series holds pointers to const, while `shown` is editable. Both point at the same
    // snapshot, so an edit through `shown` also changes the day's last minute.
    shown = std::const_pointer_cast<ChainSnapshot>(day.back());
  }
};

// The OI shown is 1600 and each minute back takes off 10, so 45 minutes give 450 and 7.9, cut to
// 7, gives 70. A window of 500 is held to 375, finds no snapshot that early and falls back to the
// previous close. The reply repeats the window as it was sent, even where another value was used.
TEST_F(SmartOi, WindowSelectsTheBase) {
  const struct {
    const char* name;
    Json window;
    std::string text;
    double oi_change;
  } cases[] = {
      {"missing: 30 minutes", nullptr, "30", 300.0}, {"prev: the previous close", "prev", "prev", 1600.0},
      {"open: the first minute", "open", "open", 600.0}, {"45", 45, "45", 450.0},
      {"text 45", "45", "45", 450.0},  {"500: before the day, the close", 500, "500", 1600.0},
      {"7.9", 7.9, "7.9", 70.0},        {"abc: 30 minutes", "abc", "abc", 300.0},
  };
  for (const auto& c : cases) {
    const Json r = call("smartoi", {{"window", c.window}});
    EXPECT_EQ(r["window"], c.text) << c.name;
    ASSERT_FALSE(r["signals"].empty()) << c.name;
    EXPECT_EQ(r["signals"][0]["oiChg"], c.oi_change) << c.name;
  }
}

TEST_F(SmartOi, KeysSizeAndZones) {
  const Json r = call("smartoi");
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"signals", "zones", "timeline", "window", "sizePct", "meta"}));
  EXPECT_EQ(common::dump(r["sizePct"]), "80");
  EXPECT_EQ(keys_of(r["zones"]), keys_of(dunmere::to_json(dunmere::WritingZones{})));
  // Rounding a value already at 1 decimal leaves it alone, so equality shows that the page rounded
  // it.
  for (const auto& [k, v] : r["zones"].items()) {
    if (v.is_number_float()) {
      EXPECT_EQ(v, _r(v, 1)) << k;
    }
  }
  const struct {
    Json size;
    std::string want;
  } sizes[] = {{40, "50"}, {120, "99"}, {"90", "90.0"}, {85.5, "85.5"}, {"big", "80"}};
  // Sizes are held to 50..99 without being cut to whole numbers. Numeric text becomes a float,
  // hence "90.0", and text that is no number gives the default 80.
  for (const auto& c : sizes) EXPECT_EQ(common::dump(call("smartoi", {{"size", c.size}})["sizePct"]), c.want);
}

TEST_F(SmartOi, TimelineKeepsChangesOnly) {
  const Json r = call("smartoi", {{"window", "open"}});
  const Json& rows = r["timeline"];
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(keys_of(rows[0]), (std::vector<std::string>{"ts", "dominant", "support", "resistance", "top", "spot"}));
  EXPECT_LE(rows.size(), 5u) << "at most one row per 15-minute step";
  for (std::size_t k = 1; k < rows.size(); ++k) {
    // Dominant side and top signal are what a row is judged by; a move in support, resistance or
    // spot alone adds none.
    EXPECT_TRUE(rows[k]["dominant"] != rows[k - 1]["dominant"] || rows[k]["top"] != rows[k - 1]["top"]) << k;
  }

  shown = chain_snap(kShown);
  day = {chain_snap(kShown - 7200.0), chain_snap(kShown - 3600.0), chain_snap(kShown - 1800.0), shown};
  const Json flat = call("smartoi", {{"window", "open"}});
  EXPECT_EQ(flat["signals"], Json::array()) << "nothing changed since the open";
  EXPECT_EQ(flat["timeline"].size(), 1u) << "the same picture at every step gives one row";
  EXPECT_TRUE(flat["timeline"][0]["top"].is_null()) << "no signal, none clustered";
}

TEST_F(SmartOi, BaseOfTheDayBeforeIsABase) {
  // "open" takes the first snapshot of the series whatever its date. The previous close would give
  // 1600 here, as prevOi is 0.
  day = {chain_snap(kShown - 86400.0 - 1800.0), shown};
  const Json r = call("smartoi", {{"window", "open"}});
  ASSERT_FALSE(r["signals"].empty());
  EXPECT_EQ(r["signals"][0]["oiChg"], 400.0) << "1600 against 1200 a day earlier, not the previous close";
}

TEST(SmartAt, MissingReadingsAndAbsentStrikesChangeNothing) {
  auto now = chain_snap(kShown);
  auto base = chain_snap(kShown - 600.0, 4, 23950.0);  // lacks 23900
  for (std::size_t i = 0; i < 4; ++i) {
    // The base starts one strike later, so its index i is index i + 1 of the snapshot shown.
    // Copying the OI this way leaves matching strikes unchanged, provided _smart_at pairs them by
    // strike and not by position.
    base->ce.oi[i] = now->ce.oi[i + 1];
    base->pe.oi[i] = now->pe.oi[i + 1];
  }
  now->ce.oi[0] = 5000.0;  // a strike the base lacks: no change
  now->pe.oi[4] = quendal::NULL_VALUE;
  now->ce.oi[2] = 3000.0;
  const auto signals = _smart_at(*now, base.get(), 80.0, 2);
  ASSERT_FALSE(signals.empty());
  EXPECT_EQ(signals[0].strike, 24000.0);
  // 3000 against the fixture's 1200. The 5000 at 23900 would outweigh it if an absent strike
  // counted as 0.
  EXPECT_EQ(signals[0].oi_change, 1800.0);
  for (const auto& s : signals) EXPECT_NE(s.strike, 23900.0);
}

}  // namespace
}  // namespace tolvex
