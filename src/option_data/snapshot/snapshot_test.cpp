/*
 * Exercises the option chain snapshot in its record form and back: most tests parse JSON text,
 * build a ChainSnapshot with from_json and compare what to_json writes with the input or a
 * literal. Together they pin down which details survive the trip: the place of a key, unknown
 * keys, a null as opposed to a missing key, and whether a number was an integer. The rest cover
 * tolerant and strict reading of single keys, the error sentences, and the `_atm` memo that
 * threads share. Where the spelling of a number matters the dumped text is compared, so that 24000
 * and 24000.0 count as different.
 */
#include "option_data/snapshot/snapshot.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;

using testing_support::keys_of;

// `spotPrev` is given as null while `exchange` and `agg` are left out, so has() must answer true
// for the first and false for the other two. The put side has no `bdelta`, and that optional
// column must stay without a value instead of turning into a column of nulls.
TEST(Snapshot, JsonRoundTripKeepsOrderNullsAndAbsence) {
  const Json record = common::parse(R"({"symbol":"NIFTY","expiry":"2025-01-09","ts":1736134516,"spot":24210.5,
    "spotPrev":null,"lot":75,"strikes":[24000.0,24050.0],
    "ce":{"ltp":[10.5,null],"oi":[100,7],"prevOi":[90,null],"volume":[5,6],"iv":[0.1,null],
          "bid":[1.0,2.0],"ask":[1.5,2.5],"prevClose":[9.0,8.0],"bdelta":[0.5,null]},
    "pe":{"ltp":[1.0,2.0],"oi":[1.5,2.0],"prevOi":[null,null],"volume":[1,2],"iv":[null,null],
          "bid":[null,null],"ask":[null,null],"prevClose":[null,null]},
    "fwd":24220.0,"T":0.01,"ivSolved":true,"pageNote":"kept","_atm":1})");
  ChainSnapshot s = from_json(record);
  EXPECT_TRUE(s.has(Key::spotPrev));
  EXPECT_TRUE(is_null(*s.spotPrev));
  EXPECT_FALSE(s.has(Key::exchange));
  EXPECT_FALSE(s.has(Key::agg));
  EXPECT_FALSE(s.pe.bdelta.has_value());
  // The `_atm` key of the record fills the memo, so get() already points at 1 although nothing was
  // computed.
  EXPECT_EQ(*s.atm.get(), 1);
  EXPECT_EQ(to_json(s), record);  // same keys, order, integer columns and memo
}

// A record read and written back keeps every key in its place, unknown and memo keys
// included, and a number read as an integer is written back as one.
TEST(Snapshot, JsonRoundTripKeepsPlacesAndIntegerNumbers) {
  // The known keys stand in an unusual order here: `_atm` before `ce`, `spotPrev` at the very end,
  // and the unknown `note` and `later` between known ones. Writing from a fixed key list would
  // therefore fail the comparison.
  const std::string text = R"({"symbol": "NIFTY", "note": "first", "ts": 1736134516, "spot": 24000, )"
                           R"("strikes": [24000, 24050], "_atm": 0, )"
                           R"("ce": {"ltp": [1.5, null], "oi": [1, 2], "prevOi": [null, null], "volume": [1, 2], )"
                           R"("iv": [0.1, null], "bid": [null, null], "ask": [null, null], "prevClose": [null, null]}, )"
                           R"("pe": {"ltp": [1.5, null], "oi": [1, 2], "prevOi": [null, null], "volume": [1, 2], )"
                           R"("iv": [0.1, null], "bid": [null, null], "ask": [null, null], "prevClose": [null, null]}, )"
                           R"("fwd": 24010, "later": [1], "T": 0, "ivSolved": true, "spotPrev": 23990})";
  EXPECT_EQ(common::dump(to_json(from_json(common::parse(text)))), text);
  // The opposite direction of the same rule: 24000.0 must not shrink to 24000, nor 0.0 to 0.
  const std::string floats = R"({"spot": 24000.0, "strikes": [24000.0], "fwd": 24010.0, "T": 0.0})";
  EXPECT_EQ(common::dump(to_json(from_json(common::parse(floats)))), floats);
}

// Keys of other holders by the ten thousand: each keeps its place among the known keys
// (one set after them too), and the record comes back byte for byte.
TEST(Snapshot, ManyUnknownKeysRoundTripInPlace) {
  // Finding each key by a scan over all earlier ones would take about 3.2 billion steps for 80000
  // keys, so work that grows with the square of the key count shows up here as a very slow test.
  std::string text = R"({"symbol":"NIFTY","spot":24000,)";
  for (int i = 0; i < 80000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("strikes":[24000.0],"ce":{"ltp":[1.5],"oi":[1],"prevOi":[null],"volume":[2],"iv":[0.1],"bid":[null],)"
          R"("ask":[null],"prevClose":[null]},"last":"after","_atm":0,"fwd":24010.0})";
  const ChainSnapshot s = from_json(common::parse(text));
  // The 80000 generated keys plus `last` make 80001. `_atm` belongs to the memo and is not counted
  // among the extras.
  EXPECT_EQ(s.extra.size(), 80001u);
  EXPECT_EQ(common::dump(to_json(s), common::compact_text()), text);
  // A copy has to carry the key order and the extras itself, so it must write the same text as its
  // source.
  const ChainSnapshot copy = s;
  EXPECT_EQ(common::dump(to_json(copy), common::compact_text()), text);
}

// Replacing `a` keeps it ahead of `symbol`, and the new `c` goes to the end. The copy then has its
// extras assigned directly, past add_extra, so the next add_extra must still find `d` in the new
// content and change 4 to 40 instead of adding a second `d`. The original must not see any of the
// copy's changes.
TEST(Snapshot, AddExtraReplacesAKeyInItsPlace) {
  ChainSnapshot s = from_json(common::parse(R"({"a":1,"symbol":"NIFTY","b":2})"));
  s.add_extra("a", 10);
  s.add_extra("c", 3);
  ChainSnapshot copy = s;
  copy.extra = common::parse(R"({"a":1,"b":2,"c":3,"d":4})");  // set whole: the index follows it
  copy.add_extra("d", 40);
  EXPECT_EQ(common::dump(to_json(s), common::compact_text()), R"({"a":10,"symbol":"NIFTY","b":2,"c":3})");
  EXPECT_EQ(common::dump(copy.extra, common::compact_text()), R"({"a":1,"b":2,"c":3,"d":40})");
}

// A missing total is not a total of 0: the record holds only the keys it was given, a
// null stays null, and an empty record stays empty.
TEST(Snapshot, TotalsKeepMissingAndNullKeys) {
  // Totals other than `strikes` are held as fractions, so 5 is written as 5.0, while `strikes`
  // stays a whole number. Inside `agg` the keys come out in a fixed order, not in the order read:
  // the case with `strikes` before `ceVol` is written with `ceVol` first.
  const struct {
    const char* agg;
    const char* want;
  } cases[] = {
      {R"({})", R"({})"},
      {R"({"peOi":5})", R"({"peOi":5.0})"},
      {R"({"ceOi":0,"pcr":null,"strikes":3})", R"({"ceOi":0.0,"pcr":null,"strikes":3})"},
      {R"({"strikes":null,"ceVol":1.5})", R"({"ceVol":1.5,"strikes":null})"},
      {R"({"ceOi":1.0,"peOi":2.0,"ceChg":3.0,"peChg":4.0,"ceVol":5.0,"peVol":6.0,"pcr":2.0,"maxPain":100.0,"strikes":9})",
       R"({"ceOi":1.0,"peOi":2.0,"ceChg":3.0,"peChg":4.0,"ceVol":5.0,"peVol":6.0,"pcr":2.0,"maxPain":100.0,"strikes":9})"},
  };
  for (const auto& c : cases) {
    const ChainSnapshot s = from_json(common::parse(std::string(R"({"agg":)") + c.agg + "}"));
    // Even an empty `agg` record counts as present. The assert also stops the test before a
    // missing value could be dumped.
    ASSERT_TRUE(s.agg.has_value()) << c.agg;
    EXPECT_EQ(common::dump(to_json(s)["agg"], common::compact_text()), c.want) << c.agg;
  }
  // Three states are kept apart here: `ceOi` is a real 0, `pcr` is present but null, and `peOi` is
  // missing. has_value() only tells whether the key was given, so a reader that needs a number has
  // to go through total_value, which yields nothing for the null.
  const ChainSnapshot partial = from_json(common::parse(R"({"agg":{"ceOi":0,"pcr":null}})"));
  EXPECT_EQ(total_value(partial.agg->ceOi), 0.0);
  EXPECT_FALSE(partial.agg->peOi.has_value());
  EXPECT_TRUE(partial.agg->pcr.has_value());
  EXPECT_EQ(total_value(partial.agg->pcr), std::nullopt);
  EXPECT_FALSE(partial.agg->empty());
  EXPECT_TRUE(from_json(common::parse(R"({"agg":{}})")).agg->empty());
}

// The previous close read as the option tools read it, never refused: numeric text is
// its number, true and false are 1.0 and 0.0, other text, lists and records are none.
TEST(Snapshot, PreviousCloseReadTolerantly) {
  // Only a JSON integer keeps its integer spelling: 23990 comes back as 23990, but the text
  // "24000" comes back as 24000.0 because numbers read from text are written as fractions.
  const struct {
    const char* value;
    const char* want;
  } cases[] = {
      {R"("24000.5")", "24000.5"},
      {R"(" 2.4e4 ")", "24000.0"},
      {R"("24000")", "24000.0"},
      {R"(" 24000 ")", "24000.0"},
      {R"("24e3")", "24000.0"},
      {R"("abc")", "null"},
      {R"("n/a")", "null"},
      {R"("NaN")", "null"},
      {R"("")", "null"},
      {R"(23990)", "23990"},
      {R"(23990.5)", "23990.5"},
      {R"(null)", "null"},
      {R"(true)", "1.0"},
      {R"(false)", "0.0"},
      {R"([24000])", "null"},
      {R"([])", "null"},
      {R"({"a":1})", "null"},
  };
  for (const auto& c : cases) {
    const ChainSnapshot s = from_json(common::parse(std::string(R"({"spotPrev":)") + c.value + "}"));
    // An unreadable value turns into a null under a key that is still present. It does not make
    // the key absent.
    ASSERT_TRUE(s.has(Key::spotPrev)) << c.value;
    EXPECT_EQ(common::dump(to_json(s)["spotPrev"]), c.want) << c.value;
  }
}

// `mock` is true-like by the truthy rule, as the reply header reads it: never refused.
TEST(Snapshot, MockFlagIsTrueLike) {
  // Each value is JSON source, so 0 here is a number, and a text carries its own quotes. Text is
  // judged by being empty or not, never by its meaning, which is why "no" gives true.
  const struct {
    const char* value;
    bool want;
  } cases[] = {
      {"true", true}, {"false", false}, {"1", true},  {"0", false},   {"0.0", false}, {"2.5", true},
      {R"("yes")", true}, {R"("no")", true}, {R"("")", false}, {"[1]", true}, {"[]", false},
      {R"({"a":1})", true}, {"{}", false}, {"null", false},
  };
  for (const auto& c : cases) {
    const ChainSnapshot s = from_json(common::parse(std::string(R"({"mock":)") + c.value + "}"));
    EXPECT_EQ(s.mock, c.want) << c.value;
    // The written flag is normalised: 2.5 goes out as true. Null is the exception, since it reads
    // as false but must be written back as null.
    EXPECT_EQ(to_json(s)["mock"], c.value == std::string("null") ? Json(nullptr) : Json(c.want)) << c.value;
  }
}

// A key held as null is absent to every reader, yet the record form writes it back as
// null in its place; a value set later takes the key over.
TEST(Snapshot, NullKeysStayInTheRecordForm) {
  // `exchange` and `ts` hold real values among the nulls, so the test also shows that null keys
  // keep their places next to ordinary ones.
  const std::string text = R"({"symbol":null,"exchange":"NSE","expiry":null,"ts":1,"spot":null,"spotPrev":null,)"
                           R"("lot":null,"lotSource":null,"source":null,"band":null,"strikes":null,"ce":null,)"
                           R"("pe":null,"agg":null,"expiries":null,"fallback":null,"ivSolved":null,"mock":null})";
  ChainSnapshot s = from_json(common::parse(text));
  EXPECT_EQ(common::dump(to_json(s), common::compact_text()), text);
  // `spot` and `spotPrev` are left out of this list because a null there is a value, and has()
  // stays true for it.
  for (Key k : {Key::symbol, Key::expiry, Key::lot, Key::lotSource, Key::source, Key::band, Key::strikes, Key::ce,
                Key::pe, Key::agg, Key::expiries, Key::fallback, Key::ivSolved, Key::mock}) {
    EXPECT_FALSE(s.has(k)) << key_name(k);
    EXPECT_TRUE(s.null_key(k)) << key_name(k);
  }
  EXPECT_TRUE(s.has(Key::spot) && is_null(s.spot));  // a null spot is a value of its own
  // A null leaves usable numbers in the plain fields, 1 for the lot and 0 for the band. Code that
  // must tell them from given values has to ask has().
  EXPECT_EQ(s.lot, 1);
  EXPECT_EQ(s.band, 0);
  // require treats a null key just like a missing one.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { require(s, Key::symbol); },
                                                                   "The chain snapshot has no \"symbol\"."));
  // Setting a key removes its null mark but not its place: `band` is still written between
  // `source` and `strikes`, and the empty totals appear as {} between `pe` and `expiries`.
  s.set<Key::band>(std::int64_t{40});
  s.set<Key::agg>(Agg{});
  EXPECT_TRUE(s.has(Key::band) && !s.null_key(Key::band));
  const ChainSnapshot copy = s;
  EXPECT_EQ(common::dump(to_json(copy), common::compact_text()),
            R"({"symbol":null,"exchange":"NSE","expiry":null,"ts":1,"spot":null,"spotPrev":null,)"
            R"("lot":null,"lotSource":null,"source":null,"band":40,"strikes":null,"ce":null,)"
            R"("pe":null,"agg":{},"expiries":null,"fallback":null,"ivSolved":null,"mock":null})");
  // Null marks do not outlive the recorded order, so after this call `symbol` is no longer known
  // to have been null.
  s.clear_order();
  EXPECT_FALSE(s.null_key(Key::symbol));
}

// The numbers index the side's columns in record order: 0 is `ltp`, 5 is `bid` and 6 is `ask`.
// Flags per element exist only for a mixed column. An empty flag list can mean all integers or all
// fractions, so callers must ask whole_entry, which answers true for `bid` and false for `ltp`.
TEST(Snapshot, IntegersAmongFractionsAreNotedPerElement) {
  const ChainSnapshot s = from_json(common::parse(R"({"strikes":[1,2,3,4],"ce":{"ask":[1.005,2,null,4],"bid":[1,2]},)"
                                                  R"("pe":{"ltp":[0.5,1.5]}})"));
  EXPECT_EQ(s.ce.whole_entries[6], (std::vector<bool>{false, true, false, true}));
  EXPECT_FALSE(s.ce.whole_entry(6, 0));
  EXPECT_TRUE(s.ce.whole_entry(6, 3));
  EXPECT_TRUE(s.ce.whole_entries[5].empty());  // a column of integers is marked whole
  EXPECT_TRUE(s.ce.whole_entry(5, 1));
  EXPECT_TRUE(s.pe.whole_entries[0].empty());
  EXPECT_FALSE(s.pe.whole_entry(0, 1));
  // The record form keeps each element's kind.
  EXPECT_EQ(common::dump(to_json(s)["ce"]["ask"]), "[1.005, 2, null, 4]");
  EXPECT_EQ(common::dump(to_json(s)["ce"]["bid"]), "[1, 2]");
  EXPECT_EQ(common::dump(to_json(s)["pe"]["ltp"]), "[0.5, 1.5]");
}

// `oi` is not in the record, yet it comes out with two nulls, one for each strike, so it can be
// indexed alongside `ltp`. An optional column such as `bvega` gets no such filling.
TEST(Snapshot, MissingColumnsReadAsNull) {
  ChainSnapshot s = from_json(Json{{"strikes", {1.0, 2.0}}, {"ce", {{"ltp", {1.0, 2.0}}}}});
  ASSERT_EQ(s.ce.oi.size(), 2u);
  EXPECT_TRUE(is_null(s.ce.oi[0]));
  EXPECT_FALSE(s.ce.bvega.has_value());
}

// Strictness depends on the key: `ivSolved` refuses 1 although `mock` accepts it, and `lot`
// refuses the text "75" although the broker reader takes a lot given as text. A nested fault is
// named by its path, as in "ce.ltp".
TEST(Snapshot, WrongKindsAreSentences) {
  const struct {
    Json input;
    const char* sentence;
  } cases[] = {
      {Json::array(), "A chain snapshot must be a record."},
      {{{"strikes", "24000"}}, "The chain snapshot's \"strikes\" must be a list of numbers."},
      {{{"ce", {{"ltp", {"1"}}}}}, "The chain snapshot's \"ce.ltp\" must be a number or null."},
      {{{"symbol", 5}}, "The chain snapshot's \"symbol\" must be a text."},
      {{{"lot", "75"}}, "The chain snapshot's \"lot\" must be a whole number."},
      {{{"ivSolved", 1}}, "The chain snapshot's \"ivSolved\" must be true or false."},
      {{{"agg", {{"pcr", "x"}}}}, "The chain snapshot's \"agg.pcr\" must be a number."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { from_json(c.input); }, c.sentence))
        << c.input.dump();
  }
}

// Eight threads ask one const snapshot for the same memo. Exactly one may run the compute
// function, and the others must receive its 42.
TEST(Snapshot, MemoIsWrittenOnceAcrossThreads) {
  auto shared = std::make_shared<const ChainSnapshot>();
  std::atomic<int> computed{0};
  std::vector<std::thread> threads;
  std::vector<std::int64_t> seen(8);
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop changes it while threads start. Each thread writes
    // only its own element of `seen`, so the vector needs no lock.
    threads.emplace_back([&, t] {
      seen[t] = shared->atm.get_or_compute([&] {
        ++computed;
        return std::int64_t{42};
      });
    });
  }
  // Joining comes before the checks: it makes the threads' writes to `seen` visible here and
  // ensures that none is still running.
  for (auto& th : threads) th.join();
  EXPECT_EQ(computed.load(), 1);
  for (auto v : seen) EXPECT_EQ(v, 42);
  EXPECT_EQ(keys_of(to_json(*shared)), std::vector<std::string>{"_atm"});
}

// A compute function that throws must leave the memo empty, with get() returning null, so that a
// later call runs its own function and stores 3. The copy then takes the stored value with it. The
// first lambda spells out its return type because a body that only throws would be deduced as
// void.
TEST(Snapshot, FailedMemoComputeCanBeRetried) {
  ChainSnapshot s;
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { s.atm.get_or_compute([]() -> std::int64_t { throw common::ValueError("no strikes"); }); }, "no strikes"));
  EXPECT_EQ(s.atm.get(), nullptr);
  EXPECT_EQ(s.atm.get_or_compute([] { return std::int64_t{3}; }), 3);
  ChainSnapshot copy = s;
  EXPECT_EQ(*copy.atm.get(), 3);
}

}  // namespace
}  // namespace quendal
