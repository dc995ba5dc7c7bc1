/*
 * Calls the registered saltor entries by name with positional JSON arguments, as a host would, and
 * compares replies and error sentences. The fixture registers the entries afresh for each test,
 * and `call` passes the arguments through the registry. Besides plain results, the tests fix the
 * order in which arguments are read: the no-data reply comes before the other arguments are looked
 * at, and among several wrong arguments the first is named. A side list that is absent must raise
 * an error instead of passing as an empty column.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "option_engines/saltor/test_chain.hpp"
#include "testing/sentences.hpp"

namespace saltor {
// Declared outside the unnamed namespace, because inside it the name would mean a different
// function, local to this file, and the link would fail.
void register_host_entries(common::Registry& r);

namespace {

using common::Json;
using fixtures::chain_record;

class SaltorEntries : public ::testing::Test {
 protected:
  void SetUp() override { register_host_entries(r_); }
  Json call(const std::string& name, const Json& args) {
    return testing_support::call_entry(r_, name, args);
  }
  // googletest builds a new fixture object for every test, so names registered in one test do not
  // meet those of another.
  common::Registry r_;
};

TEST_F(SaltorEntries, AnalyzeTakesARecordAndGivesNoDataForNothing) {
  const Json none = {{"noData", true}, {"message", "No option chain for this expiry."}};
  for (const Json& nothing : {Json(nullptr), Json::object(), Json::array(), Json(false), Json("")}) {
    EXPECT_EQ(call("saltor.analyze", Json::array({nothing, Json::array()})), none) << nothing.dump();
  }
  // Without strikes the reply is no data, before the side records are looked into.
  const Json bare_sides = {{"ce", Json::object()}, {"pe", {{"oi", 5}}}};
  for (const Json& strikes : {Json::array(), Json(nullptr)}) {
    Json rec = bare_sides;
    rec["strikes"] = strikes;
    EXPECT_EQ(call("saltor.analyze", Json::array({rec, Json::array()})), none) << rec.dump();
  }
  // Here the strikes key is absent altogether, which counts the same as an empty or null list.
  EXPECT_EQ(call("saltor.analyze", Json::array({bare_sides, Json::array()})), none);
  EXPECT_EQ(call("saltor.analyze", Json::array({bare_sides, Json::array({bare_sides})})), none)
      << "the minutes wait for a snapshot with strikes";
  // The knobs wait for it too: an empty snapshot is no data before any of them is read.
  const Json empty_strikes = {{"strikes", Json::array()}};
  // Each row has something wrong after the snapshot, moving from the rate to `now`. A reading
  // order that took any of these first would throw instead of giving no data.
  const Json knobs[] = {
      Json::array({empty_strikes, Json::array(), "r"}),
      Json::array({empty_strikes, Json::array(), 0.065, "cheap"}),
      Json::array({empty_strikes, Json::array(), 0.065, 5.0, "twelve"}),
      Json::array({empty_strikes, Json::array(), 0.065, 5.0, 2.5}),
      Json::array({empty_strikes, Json::array(), 0.065, 5.0, 12, "now"}),
      Json::array({nullptr, "minutes", "r", "cheap", "twelve", "now"}),
      Json::array({Json::object(), Json::array(), "r"}),
  };
  for (const Json& args : knobs) EXPECT_EQ(call("saltor.analyze", args), none) << args.dump();
  const Json rec = chain_record({100.0, 110.0, 120.0}, 111.0);
  // The null in last place leaves `now` unset, so the clock falls back to the snapshot's own time.
  const Json out = call("saltor.analyze", Json::array({rec, Json::array({rec}), 0.07, 5.0, 4, nullptr}));
  EXPECT_EQ(out["lot"], 75);
  // One minute in the series makes one point on the theta clock.
  EXPECT_EQ(out["theta"]["points"].size(), 1u);
  // With a snapshot, the knobs are read left to right and the first wrong one is named.
  const struct {
    // Most rows hold a second wrong argument after the first, so the sentence also proves which
    // one was read first. In the last row the minutes fail before the rate "r" is reached.
    Json args;
    const char* want;
  } refused[] = {
      {Json::array({rec, Json::array({rec}), "r", "cheap"}), "The argument \"rate\" must be a number or null."},
      {Json::array({rec, Json::array({rec}), 0.07, "cheap", "twelve"}),
       "The argument \"max_premium\" must be a number or null."},
      {Json::array({rec, Json::array({rec}), 0.07, 5.0, "twelve", "now"}),
       "The argument \"each_side\" must be a whole number."},
      {Json::array({rec, Json::array({rec}), 0.07, 5.0, 4, "now"}), "The argument \"now\" must be a number or null."},
      {Json::array({rec, "minutes", "r"}), "The minutes must be a list of snapshots."},
  };
  for (const auto& row : refused) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { call("saltor.analyze", row.args); },
                                                                      row.want))
        << row.args.dump();
  }
}

TEST_F(SaltorEntries, TheReadingsByPosition) {
  const Json rec = chain_record({100.0, 110.0, 120.0}, 111.0);
  // A single strike has no neighbours to share with, so it takes the whole chance.
  EXPECT_EQ(call("saltor.pin_probabilities", Json::array({Json::array({100.0}), 100.0, 0.2, 0.1})),
            Json::array({1.0}));
  // The null OI counts as 0: the totals are 0 + 0 and 1 + 3, so the shares are 0 and 1.
  EXPECT_EQ(call("saltor.oi_pull", Json::array({Json::array({100.0, 110.0}), Json::array({nullptr, 1}),
                                                Json::array({0, 3})}))["share"],
            Json::array({0.0, 1.0}));
  EXPECT_EQ(call("saltor.atm_iv", Json::array({rec})), 0.155);
  const Json pair = call("saltor.straddle_time_value", Json::array({rec}));
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0], 21.0);
  EXPECT_TRUE(call("saltor.gamma_view", Json::array({rec, 0.065, nullptr})).contains("flipDistance"));
  // Called directly, the theta clock accepts an empty list and gives no points; only analyze puts
  // the snapshot in its place.
  EXPECT_EQ(call("saltor.theta_clock", Json::array({Json::array(), 0.065}))["points"], Json::array());
  // The null in the count's place is a valid argument that lifts the limit. The reply is empty
  // because no contract in this chain qualifies.
  EXPECT_EQ(call("saltor.hero_zero", Json::array({rec, 0.2, 0.01, 0.065, 5.0, nullptr})), Json::array());
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("saltor.hero_zero", Json::array({rec, nullptr, 0.01, 0.065, 5.0})); },
      "The argument \"iv\" must be a number."));
  // With several wrong, the first is named.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("saltor.hero_zero", Json::array({rec, 0.2, nullptr, "r", nullptr, "many"})); },
      "The argument \"T\" must be a number."));
  // The nulls that follow are wrong too, but the strikes are read first.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("saltor.pin_probabilities", Json::array({5, nullptr, nullptr, nullptr})); }, "strikes must be a list."));
}

TEST_F(SaltorEntries, AMissingSideListIsAnErrorNotAnEmptyColumn) {
  const Json rec = chain_record({100.0, 110.0, 120.0}, 111.0);
  // The arguments after the snapshot, per entry.
  const Json analyze_rest = Json::array({Json::array()}), gamma_rest = Json::array({0.065, nullptr});
  const Json hero_rest = Json::array({0.2, 0.01, 0.065, 5.0});
  // Each case removes one list its entry needs: analyze asks for prices, OI and IV, gamma_view for
  // OI and IV, atm_iv for IV and hero_zero for prices. `rest` points to the arguments after the
  // snapshot, or is null when the entry takes none.
  struct {
    const char* entry;
    const Json* rest;
    const char* side;
    const char* column;
  } cases[] = {
      {"saltor.analyze", &analyze_rest, "ce", "oi"},  {"saltor.analyze", &analyze_rest, "pe", "iv"},
      {"saltor.analyze", &analyze_rest, "pe", "ltp"}, {"saltor.gamma_view", &gamma_rest, "pe", "oi"},
      {"saltor.atm_iv", nullptr, "ce", "iv"},         {"saltor.hero_zero", &hero_rest, "pe", "ltp"},
  };
  for (const auto& c : cases) {
    Json bad = rec;
    // `bad` is a copy, so `rec` stays complete for the next case.
    bad[c.side].erase(c.column);
    Json args = Json::array({bad});
    if (c.rest)
      for (const Json& v : *c.rest) args.push_back(v);
    try {
      call(c.entry, args);
      ADD_FAILURE() << c.entry << " took a snapshot without " << c.side << "." << c.column;
    } catch (const common::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("The chain snapshot has no \"") + c.side + "." + c.column + "\".")
          << c.entry;
    }
  }
  // The theta clock's minutes go through the same check, asking for prices alone.
  Json no_prices = rec;
  no_prices["ce"].erase("ltp");
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("saltor.theta_clock", Json::array({Json::array({no_prices}), 0.065})); },
      "The chain snapshot has no \"ce.ltp\"."));
}

}  // namespace
}  // namespace saltor
