/*
 * Drives the quorrelin entries through a registry as a host would, with requests written as JSON
 * text, and checks replies and error sentences exactly. The fixture fills a registry for each
 * test; call parses the request for the JSON form, while call_text hands the raw text to the text
 * form. Where an entry has both, the tests demand the same characters or the same error from each,
 * or a nullopt that leaves the request to the JSON form. Handwritten cases pin the values and the
 * order of the checks, and seeded random requests compare the two forms over many shapes of input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/rng.hpp"
#include "common/entries/registry.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"
#include "testing/sentences.hpp"

namespace quorrelin {
// Declared in the named namespace and not in the anonymous one below, where it would be a
// different function and would not link to the definition in host_entries.cpp.
void register_host_entries(common::Registry& r);

namespace {

using common::Json;
using testing_support::call_entry;
using testing_support::throws_sentence;

// GoogleTest builds a new fixture object for each test, so the registry starts empty and SetUp
// adds each name to it once.
class HostEntries : public ::testing::Test {
 protected:
  void SetUp() override { register_host_entries(registry_); }
  Json call(const std::string& name, const char* args) { return call_entry(registry_, name, common::parse(args)); }
  // The text form, where the entry has one: nullopt when it leaves the text to the general path.
  std::optional<std::string> call_text(const std::string& name, const char* args) {
    // A nullopt from this helper has two sources, an entry without a text form and a text form
    // that declined. Errors thrown by the text form pass through to the test.
    const common::TextEntry* entry = registry_.find_text(name);
    if (!entry) return std::nullopt;
    // Tests compare this reply with a plain common::dump character by character, so these options
    // have to give the same formatting.
    return (*entry)(args, common::default_text());
  }
  common::Registry registry_;
};

TEST_F(HostEntries, SamplesFromTicksTakesFourLists) {
  // The ticks arrive out of order. Sorting the times 3, 1 into 1, 3 must carry the prices, volumes
  // and sides along, and each tick counts as one in "n".
  EXPECT_EQ(call("quorrelin.samples_from_ticks", "[[3, 1], [30, 10], [1, 2], [1, -1]]"),
            common::parse(R"({"t": [1, 3], "p": [10.0, 30.0], "v": [2.0, 1.0], "s": [-1, 1], "n": [1.0, 1.0]})"));
}

TEST_F(HostEntries, SamplesFromMinutesRepliesSamplesAndLabelByEitherPath) {
  // The later candle comes first, so the reply also proves the sorting. The price is the close,
  // and the side follows the candle: 10 to 11 gives 1, 10 to 9 gives -1.
  const char* args =
      R"([[{"time": 60, "open": 10, "close": 9, "volume": 2}, {"time": 0, "open": 10, "close": 11, "volume": 1}], 300])";
  const Json want = common::parse(
      R"([{"t": [0, 60], "p": [11.0, 9.0], "v": [1.0, 2.0], "s": [1, -1], "n": [1.0, 1.0]}, "1m up/down-tick estimate"])");
  EXPECT_EQ(call("quorrelin.samples_from_minutes", args), want);
  const std::optional<std::string> text = call_text("quorrelin.samples_from_minutes", args);
  // The assertion stops the test when the text form declined, so the dereference below never meets
  // an empty optional.
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, common::dump(want));
}

// A minute request as a feed or a caller might send it: mostly clean candles, with or
// without taker fields, now and then a value some reading treats apart.
std::string minute_request(common::Mt19937& g, std::size_t n) {
  // Each call consumes a number from g, even for a probability of 0. Adding, removing or
  // reordering draws therefore changes all requests that follow for the same seed.
  const auto chance = [&](double p) { return g.random() < p; };
  const auto real = [](double x) { return common::dump(Json(x)); };
  const bool taker = chance(0.6);
  const double odd = n > 1000 || chance(0.5) ? 0.0 : 0.02;  // large requests are clean
  std::string text = "[[";
  std::int64_t t = 1731542400;
  double price = 64000.0;
  for (std::size_t i = 0; i < n; ++i) {
    // About three candles in a hundred step back two minutes, which breaks the time order and
    // makes times repeat: steps of +60, +60, -120, +60 reach the first time again.
    t += chance(0.03) ? -120 : 60;
    const double open = price;
    // The close moves by at most 4.0 in steps of 0.1 and becomes the next open. A step of 0 gives
    // a candle whose open equals its close.
    price += std::round(g.uniform(-40.0, 40.0)) / 10.0;
    const double volume = std::round(g.uniform(0.0, 300.0) * 1e5) / 1e5;
    std::string time = std::to_string(t);
    // An odd time is either a quoted number or lies half a second past the minute, two forms a
    // text reader and a JSON reader could easily treat differently.
    if (chance(odd)) time = chance(0.5) ? "\"" + time + "\"" : real(static_cast<double>(t) + 0.5);
    text += std::string(i ? ", " : "") + R"({"time": )" + time + R"(, "open": )" + real(open) +
            R"(, "close": )" + real(price) + R"(, "volume": )" + (chance(odd) ? "null" : real(volume));
    // In a taker request about one candle in ten still lacks both "buy" and "trades", so fields
    // can change from candle to candle.
    if (taker && !chance(0.1)) {
      // The factor runs past both ends on purpose of range: a volume of 100 can get a "buy" near
      // -10 or near 110, below zero or above the whole volume.
      text += R"(, "buy": )" + real(std::round(volume * g.uniform(-0.1, 1.1) * 1e5) / 1e5);
      const double pick = g.random();
      // With odd at 0.02, a pick under 0.0025 writes a word, one under 0.1 a quoted number, one
      // under 0.2 no field, and the rest a plain number. With odd at 0 the word cannot occur.
      text += pick < odd / 8 ? R"(, "trades": "x")" : pick < 0.1 ? R"(, "trades": "12")" : pick < 0.2 ? ""
              : R"(, "trades": )" + std::to_string(g.randint(0, 2000));
    }
    text += "}";
  }
  // Half of the requests leave the offset out, and the others pass 19800, so both the fallback and
  // a given offset are compared.
  text += chance(0.5) ? "], 300" : "], 60, 19800";
  return text + "]";
}

TEST_F(HostEntries, SamplesFromMinutesTextAnswersAsTheGeneralPath) {
  // The fixed seed gives the same requests on each run, so the request number in a failure message
  // is enough to find the case again.
  common::Mt19937 g(4040);
  int compared = 0;
  // Requests 0, 15, 30 and 45 hold 20000 candles each, the other 56 at most 120 and possibly none.
  for (int k = 0; k < 60; ++k) {
    // A few requests are large enough for the reply lists to be written apart.
    const std::size_t n = k % 15 == 0 ? 20000 : static_cast<std::size_t>(g.randint(0, 120));
    const std::string request = minute_request(g, n);
    std::string want, want_error, got_error;
    // An error is kept as text instead of ending the test, because a request that fails in one
    // form has to fail in the other with the same sentence.
    try {
      want = common::dump(call("quorrelin.samples_from_minutes", request.c_str()));
    } catch (const common::ValueError& e) {
      want_error = e.what();
    }
    std::optional<std::string> got;
    try {
      got = call_text("quorrelin.samples_from_minutes", request.c_str());
    } catch (const common::ValueError& e) {
      got_error = e.what();
    }
    // Only a nullopt without an error is skipped. A text form that throws is compared like one
    // that replies.
    if (!got && got_error.empty()) continue;  // left to the general path
    ++compared;
    // Both strings are empty when both forms reply, so this line also catches one form replying
    // while the other refuses.
    EXPECT_EQ(got_error, want_error) << "request " << k;
    if (got) {
      EXPECT_EQ(*got, want) << "request " << k;
    }
  }
  // Without this floor a text form that declined each request would pass with nothing compared. At
  // least 41 of the 60 must be answered or refused by it.
  EXPECT_GT(compared, 40);
}

TEST_F(HostEntries, BarsFromSamplesTakesTheRecordAndAnOffset) {
  // The samples at 0, 30 and 59 share the first bar: open 10, high 12, low 10, close 11, volume 1
  // + 2 + 1 = 4. The one at 125 opens the bar at 120, and the empty minute at 60 gets no bar.
  EXPECT_EQ(call("quorrelin.bars_from_samples", R"([{"t": [0, 30, 59, 125], "p": [10, 12, 11, 9], "v": [1, 2, 1, 4]}, 60, 0])"),
            common::parse(R"([{"time": 0, "open": 10.0, "high": 12.0, "low": 10.0, "close": 11.0, "volume": 4.0},
                              {"time": 120, "open": 9.0, "high": 9.0, "low": 9.0, "close": 9.0, "volume": 4.0}])"));
}

// Ten bars of one volume: the newest carries a large bubble with the short horizons.
std::string chart_args(const char* rows_or_records, const char* tail) {
  std::string bars = "[";
  for (int i = 0; i < 10; ++i) {
    if (i) bars += ", ";
    // The std::string makes this a comparison of text, since == on two char pointers compares
    // addresses. A word other than "rows" gives records.
    bars += std::string(rows_or_records) == "rows"
                ? "[" + std::to_string(i * 60) + ", 100, 110, 100, 108, 100]"
                : R"({"time": )" + std::to_string(i * 60) + R"(, "open": 100, "high": 110, "low": 100, "close": 108, "volume": 100})";
  }
  // The tail follows the settings inside the outer list, so it must be empty or begin with a
  // comma.
  return "[" + bars + R"(], {"bubShort": 5, "bubMid": 10, "bubLong": 20})" + tail + "]";
}

TEST_F(HostEntries, ChartBubblesAnswersAlikeByTextAndRecord) {
  // The newest bar starts at 540 and ends at 600, well before the given now of 1000, so it counts
  // as closed.
  const std::string records = chart_args("records", ", 60, 1000");
  const Json reply = call("quorrelin.chart_bubbles", records.c_str());
  // The count is that of the bars, not of the bubbles: a chart with one bar and no bubbles replies
  // with a count of 1.
  EXPECT_EQ(reply["count"], 10);
  EXPECT_EQ(reply["bubbles"][0]["i"], 9);
  EXPECT_EQ(reply["source"], "candle volume \u00b7 buy / sell estimate");
  const std::optional<std::string> text = call_text("quorrelin.chart_bubbles", records.c_str());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, common::dump(reply));
  // Positional rows leave the text reader to the general one, with the same reply.
  const std::string rows = chart_args("rows", "");
  EXPECT_FALSE(call_text("quorrelin.chart_bubbles", rows.c_str()));
  // This call gives no interval, so again no bar is forming and the bubbles must match those of
  // the records, which were closed by their time.
  EXPECT_EQ(call("quorrelin.chart_bubbles", rows.c_str())["bubbles"], reply["bubbles"]);
}

TEST_F(HostEntries, BubbleSeriesTakesTheTenArguments) {
  // Repeats one value ten times, which gives the lists the equal lengths of one chart.
  const auto list = [](const char* x) {
    std::string out = "[";
    for (int i = 0; i < 10; ++i) out += std::string(i ? ", " : "") + x;
    return out + "]";
  };
  // The order is o, h, lo, c, vol, delta, delta_ok, settings, forming and anchor.
  const std::string args = "[" + list("1") + ", " + list("2") + ", " + list("0") + ", " + list("1.9") + ", " +
                           list("5") + ", " + list("0") + ", " + list("false") +
                           R"(, {"bubShort": 5, "bubMid": 10, "bubLong": 20, "bubPlace": "On candle"}, true, )" +
                           "[9, 9, 9, 9, 9, 9, 9, 9, 9, 1.25]]";
  const Json got = call("quorrelin.bubble_series", args.c_str());
  ASSERT_EQ(got.size(), 10U);
  // The nine older bars come back as null and keep their places, so the bubble stays at index 9.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(got[i].is_null()) << i;
  // The height is 1.25, the anchor of bar 9 itself; the other anchors are 9, so a shifted index
  // would show up here.
  EXPECT_EQ(got[9], common::parse(R"({"tier": 3, "side": "buy", "extreme": false, "relVol": 1.0, "deltaPct": 0.0,
                                        "y": 1.25, "above": false})"));
}

TEST_F(HostEntries, RefuseMissingOrBadArguments) {
  // The sentences come from different layers, so the table also fixes which check speaks first. An
  // empty candle list with a null interval is refused by the argument reader, while an interval of
  // 0 needs a usable candle before it is refused.
  struct {
    const char* name;
    const char* args;
    const char* want;
  } cases[] = {
      {"quorrelin.samples_from_minutes", "[[], null]", "The argument \"interval\" must be a whole number."},
      {"quorrelin.samples_from_minutes", "[[], 60.5]", "The argument \"interval\" must be a whole number."},
      {"quorrelin.samples_from_minutes", R"([[{"time": 0, "open": 1, "close": 1, "volume": 1}], 0])",
       "The bar interval must be a positive whole number, not 0."},
      {"quorrelin.bars_from_samples", R"([{"t": [], "p": []}, 60])", "The samples lack the key \"v\"."},
      {"quorrelin.bars_from_samples", R"([{"t": [], "p": [], "v": []}, -1])",
       "The bar interval must be a positive whole number, not -1."},
      {"quorrelin.samples_from_ticks", "[[1], [1], [1], null]", "The tick sides must be a list."},
      {"quorrelin.samples_from_ticks", "[[1], null, [1], [1]]", "The tick prices must be a list."},
      {"quorrelin.chart_bubbles", "[{}, {}]", "The chart bars must be a list."},
      {"quorrelin.chart_bubbles",
       "[[[0, 1, 2, 0, 1], [60, 1, 2, 0, 1], [120, 1, 2, 0, 1], [180, 1, 2, 0, 1], [240, 1, 2, 0, 1]], null]",
       "The bubble settings must be a record."},
      {"quorrelin.chart_bubbles", R"([[], {}, 60, "now"])", "The argument \"now\" must be a number or null."},
      {"quorrelin.bubble_series", "[[1], [1], [1], [1], [1], [1], [true]]", "The bubble settings must be a record."},
      {"quorrelin.bubble_series", "[[1], [1], [1], [1], [1], [\"a\"], [true], {}]",
       "The argument \"delta\" must be a list of numbers."},
      {"quorrelin.bubble_series", "[[], [], [], [], [], [], [], {}]", "The bubble engine needs at least one bar."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { call(c.name, c.args); }, c.want)) << c.name << c.args;
  }
  // The text form has to throw this itself. The lambda ignores the result, so a nullopt would
  // raise nothing and fail the test.
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [&] { call_text("quorrelin.samples_from_minutes", R"([[{"time": 0, "open": 1, "close": 1, "volume": 1}], 0])"); },
      "The bar interval must be a positive whole number, not 0."));
}

// A call with an argument missing or one too many is refused by either path before any
// argument is read, so a short bar list cannot hide a missing settings record.
TEST_F(HostEntries, RefuseTheWrongNumberOfArgumentsByEitherPath) {
  // The sentences are spelled out again because the constants are local to host_entries.cpp; a
  // change of wording has to be made in both places.
  const std::string ticks = "samples_from_ticks takes the arguments times, prices, volumes and sides.";
  const std::string minutes = "samples_from_minutes takes the arguments candles, interval and the optional offset.";
  const std::string bubbles = "chart_bubbles takes the arguments bars, cfg and the optional interval and now.";
  // Five bars are enough for the settings to be examined, as the refusal of null settings in the
  // test above shows, so a chart of five without settings proves that the argument count is
  // checked earlier.
  std::string five_bars = "[";
  for (int i = 0; i < 5; ++i) {
    if (i) five_bars += ", ";
    five_bars += R"({"time": )" + std::to_string(i * 60) + R"(, "open": 1, "high": 2, "low": 0, "close": 1})";
  }
  five_bars += "]";
  const std::string five_bars_alone = "[" + five_bars + "]";
  // The want member refers to the strings above and does not copy them, so they have to outlive
  // the table.
  const struct {
    const char* name;
    std::string args;
    const std::string& want;
  } cases[] = {
      {"quorrelin.samples_from_ticks", "[]", ticks},
      {"quorrelin.samples_from_ticks", "[[1], [1], [1]]", ticks},
      {"quorrelin.samples_from_ticks", "[[1], [1], [1], [1], [1]]", ticks},
      {"quorrelin.samples_from_minutes", "[]", minutes},
      {"quorrelin.samples_from_minutes", "[[]]", minutes},
      {"quorrelin.samples_from_minutes", R"([[{"time": 0, "open": 1, "close": 1, "volume": 1}]])", minutes},
      {"quorrelin.samples_from_minutes", "[[], 60, 0, 1]", minutes},
      {"quorrelin.chart_bubbles", "[]", bubbles},
      {"quorrelin.chart_bubbles", "[[]]", bubbles},
      {"quorrelin.chart_bubbles", five_bars_alone, bubbles},
      {"quorrelin.chart_bubbles", "[[], {}, 0, null, 5]", bubbles},
      {"quorrelin.chart_bubbles", "[" + five_bars + ", {}, 60, 1000, 5]", bubbles},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { call(c.name, c.args.c_str()); }, c.want))
        << c.name << c.args;
    EXPECT_TRUE(throws_sentence<common::ValueError>(
        [&] {
          // Acts as the host does: the text form first, and the JSON form when that declines or
          // does not exist, as with samples_from_ticks.
          if (!call_text(c.name, c.args.c_str())) call(c.name, c.args.c_str());
        },
        c.want))
        << "text path " << c.name << c.args;
  }
  // The optional ones may be left out, and four arguments are still taken.
  const Json few = common::parse(R"({"bubbles": [], "count": 0, "proxy": null, "source": "not enough data"})");
  // The last case spells out an interval of 0 and a null now, which must answer like leaving them
  // out.
  for (const char* args : {"[[], {}]", "[[], {}, 60]", "[[], {}, 0, null]"}) {
    EXPECT_EQ(call("quorrelin.chart_bubbles", args), few) << args;
  }
  const Json empty = common::parse(R"([{"t": [], "p": [], "v": [], "s": [], "n": []}, "1m up/down-tick estimate"])");
  EXPECT_EQ(call("quorrelin.samples_from_minutes", "[[], 60]"), empty);
  EXPECT_EQ(call("quorrelin.samples_from_minutes", "[[], 60, 30]"), empty);
}

TEST_F(HostEntries, NothingToBucketOrTooFewBarsAnswerBeforeTheIntervalOrSettings) {
  const Json empty = common::parse(R"([{"t": [], "p": [], "v": [], "s": [], "n": []}, "1m up/down-tick estimate"])");
  // In the second request neither element survives, one being null and the other having a quoted
  // time. With nothing to bucket, the interval of 0 goes unrefused.
  for (const char* args : {"[[], 0]", R"([[null, {"time": "0", "open": 1, "close": 1, "volume": 1}], 0])"}) {
    EXPECT_EQ(call("quorrelin.samples_from_minutes", args), empty) << args;
    const std::optional<std::string> text = call_text("quorrelin.samples_from_minutes", args);
    ASSERT_TRUE(text) << args;
    EXPECT_EQ(*text, common::dump(empty)) << args;
  }
  const Json few = common::parse(R"({"bubbles": [], "count": 1, "proxy": null, "source": "not enough data"})");
  // The null settings pass because a single bar is too few for them to be examined; with five bars
  // the same null is refused.
  const char* bubbles_args = R"([[{"time": 0, "open": 1, "high": 2, "low": 0, "close": 1}], null])";
  EXPECT_EQ(call("quorrelin.chart_bubbles", bubbles_args), few);
  const std::optional<std::string> text = call_text("quorrelin.chart_bubbles", bubbles_args);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, common::dump(few));
}

// Five bars of 100 to 110 at 0 to 240 and a sample in each, as the host's request text.
std::string analyse_args(const char* samples_extra, const char* tail) {
  // samples_extra lands inside the samples record after "n", where a repeated key replaces the
  // earlier one. The tail lands after the label, inside the outer list.
  std::string rows = "[";
  for (int i = 0; i < 5; ++i) {
    if (i) rows += ", ";
    rows += R"({"time": )" + std::to_string(i * 60) + R"(, "open": 105, "high": 110, "low": 100, "close": 106})";
  }
  return std::string(R"([{"t": [0, 60, 120.5, 180, 240], "p": [101, 102, 103, null, 105], "v": [1, 2, 3, 4, 5], )") +
         R"("s": [1, -1, 0, 1, 1], "n": [1, 1, 1, 2, 3])" + samples_extra + "}, " + rows + R"(], 60, {"rows": 10}, )" +
         R"("feed")" + tail + "]";
}

TEST_F(HostEntries, AnalyseAnswersAlikeByTextAndRecord) {
  // text_path states whether the text form is expected to answer. An unknown key with a list of
  // records is no obstacle, but a boolean among the sides sends the request to the JSON form.
  const struct {
    const char* name;
    std::string args;
    bool text_path;
  } cases[] = {
      {"the five arguments", analyse_args("", ""), true},
      {"offset and now", analyse_args(R"(, "extra": [{"x": 1}])", ", 0, 299.5"), true},
      {"a boolean side", analyse_args(R"(, "s": [true, -1, 0, 1, 1])", ", 0, 100"), false},
  };
  for (const auto& c : cases) {
    const Json reply = call("quorrelin.analyse", c.args.c_str());
    EXPECT_EQ(reply["bars"].size(), 5U) << c.name;
    EXPECT_EQ(reply["rowsCount"], 10) << c.name;
    EXPECT_EQ(reply["source"], "feed") << c.name;
    const std::optional<std::string> text = call_text("quorrelin.analyse", c.args.c_str());
    EXPECT_EQ(text.has_value(), c.text_path) << c.name;
    if (text) {
      // Without a "now" both calls read the clock, which may tick between them.
      Json same = reply;
      const Json from_text = common::parse(*text);
      // The JSON reply is made first, so the text reply can only carry the same second or a later
      // one; one second of difference is allowed.
      EXPECT_LE(from_text["updated"].get<std::int64_t>() - reply["updated"].get<std::int64_t>(), 1) << c.name;
      same["updated"] = from_text["updated"];
      EXPECT_EQ(*text, common::dump(same)) << c.name;
    }
  }
  // The last bar runs from 240 to 300, so at 299.5 it is still forming, and the reply gives the
  // time as the whole second 299.
  const Json later = call("quorrelin.analyse", analyse_args("", ", 0, 299.5").c_str());
  EXPECT_EQ(later["forming"], true);
  EXPECT_EQ(later["updated"], 299);
  // One sample falls into the last bar, and it counts as one here although its "n" is 3.
  EXPECT_EQ(later["ticksLastBar"], 1);
  EXPECT_EQ(later["tapeSpeed"], 3.0);
}

TEST_F(HostEntries, AnalyseRefusesBadRequestsByEitherPath) {
  // Four arguments are one too few. The record also lacks most of its lists and there are no rows,
  // so the arity sentence proves that the count is checked first.
  const std::string too_few = R"([{"t": [1]}, [], 60, {}])";
  const std::string too_many = analyse_args("", ", 0, 1, 2");
  // This request has no rows either, yet the sentence about the interval wins. With an interval of
  // 60 the same request gets NOT_ENOUGH_FLOW.
  const std::string zero_interval = R"([{"t": [], "p": [], "v": [], "s": [], "n": []}, [], 0, {}, "x"])";
  const std::string no_rows = R"([{"t": [], "p": [], "v": [], "s": [], "n": []}, [], 60, {}, "x"])";
  // The second "n" replaces the first, leaving one count against five times. The text form
  // declines unequal lengths, so the JSON form words the refusal with the length of each list.
  const std::string uneven = analyse_args(R"(, "n": [1])", "");
  const std::string arity =
      "analyse takes the arguments samples, ohlc, interval, cfg, label and the optional offset and now.";
  const struct {
    const std::string& args;
    std::string want;
  } cases[] = {
      {too_few, arity},
      {too_many, arity},
      {zero_interval, "The bar interval must be a positive whole number, not 0."},
      {no_rows, NOT_ENOUGH_FLOW},
      {uneven, "The samples' arrays differ in length: t 5, p 5, v 5, s 5, n 1."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { call("quorrelin.analyse", c.args.c_str()); }, c.want))
        << c.args;
    EXPECT_TRUE(throws_sentence<common::ValueError>(
        [&] {
          // The host's order again, needed here because some of these requests are refused by the
          // text form itself and others only after it declines.
          if (!call_text("quorrelin.analyse", c.args.c_str())) call("quorrelin.analyse", c.args.c_str());
        },
        c.want))
        << c.args;
  }
}

}  // namespace
}  // namespace quorrelin
