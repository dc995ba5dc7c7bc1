/*
 * Checks options() end to end against a loopback Deribit under a fake clock. Each test builds book
 * rows with the fixture's row() and name(), hands them to serve() together with an index price,
 * then compares the reply or the error sentence. The cases cover the requests sent, refusals, the
 * figures of each expiry, the choice of the default expiry and the strike table. Replies must be
 * served before options() is called, and expected values are written as they stand after rounding.
 */
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/options/test_deribit.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;

// Given to row() as a figure it leaves the key out of the book row; as an expected value it is
// JSON null.
const Json kNone = nullptr;

// Keeps the record's own order, so comparing the result checks the order of the keys as well as
// their presence.
std::vector<std::string> keys_of(const Json& record) {
  std::vector<std::string> out;
  for (const auto& item : record.items()) out.push_back(item.key());
  return out;
}

// Inherits the loopback server and fake clock, and adds builders for paired contracts and a lookup
// by expiry.
class OptionBook : public DeribitTest {
 protected:
  // A call and a put at `strike`, `days` out, with the same figures.
  static void both(Json& rows, int days, int strike, double fwd, double iv, double oi) {
    // The expiry's total open interest grows by twice `oi`, once for each side.
    rows.push_back(row(name(days, strike, "C"), fwd, iv, oi, 1.0));
    rows.push_back(row(name(days, strike, "P"), fwd, iv, oi, 1.0));
  }
  // Returns a reference into `reply`, so the caller must keep the reply in a variable.
  const Json& expiry_row(const Json& reply, int days) {
    for (const Json& r : reply["expiries"]) {
      if (r["expiry"] == label_in(days)) return r;
    }
    throw std::runtime_error("no row for " + label_in(days));
  }
};

TEST_F(OptionBook, CoinOutsideDeribitIsRefusedBeforeAnyRequest) {
  EXPECT_EQ(error_of<DataError>([] { options("SOL", ""); }), "Options are listed for BTC and ETH only (Deribit).");
  // The sentence alone would not show that the coin is checked before the network is used.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(OptionBook, AsksTheBookThenTheIndex) {
  serve(Json::array({row(name(9, 3000, "C", "ETH"), 3000, 50, 1, 1)}), 3000);
  options("ETH", "");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kBookPath);
  // The book takes the coin in upper case, the index name in lower case.
  EXPECT_EQ(requests[0].query, "currency=ETH&kind=option");
  EXPECT_EQ(requests[1].path, kIndexPath);
  EXPECT_EQ(requests[1].query, "index_name=eth_usd");
}

TEST_F(OptionBook, IndexPriceThatIsNoPrice) {
  const Json book = Json::array({row(name(9, 3000, "C"), 3000, 50, 1, 1)});
  // Missing, zero, text, negative and a null record: each must be refused with the same sentence.
  const Json records[] = {Json::object(), Json{{"index_price", 0}}, Json{{"index_price", "abc"}},
                          Json{{"index_price", -5.0}}, kNone};
  for (const Json& record : records) {
    // Without this the count below would add up over the cases.
    server_.clear_requests();
    serve(book, record);
    EXPECT_EQ(error_of<DataError>([] { options("BTC", ""); }), "Deribit sent no BTC index price.") << record;
    EXPECT_EQ(server_.requests().size(), 2u) << record;
  }
}

TEST_F(OptionBook, NoLiveOptions) {
  // No rows, a result that is no array, expiries in the past or exactly at the fake now, and names
  // that are no option, including a row with no name.
  const Json books[] = {Json::array(), kNone,
                        Json::array({row(name(-1, 3000, "C"), 3000, 50, 1, 1), row(name(0, 3000, "P"), 3000, 50, 1, 1)}),
                        Json::array({row("BTC-PERPETUAL", 3000, 50, 1, 1), row("BTC-27DEC24", 3000, 50, 1, 1),
                                     Json{{"mark_iv", 50}}})};
  for (const Json& book : books) {
    serve(book, 3000);
    EXPECT_EQ(error_of<DataError>([] { options("BTC", ""); }), "Deribit has no live BTC options.") << book;
  }
}

TEST_F(OptionBook, UnreachableDeribitKeepsFernacksSentenceAsTheCause) {
  // The fixture's destructor puts the earlier base address back, so later tests are not affected.
  fernack::set_base_url(dead_base());
  try {
    options("BTC", "");
    FAIL() << "no error";
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Could not reach Deribit (crypto options). Check the internet.");
    // Rethrows the nested error to show that the cause has fernack's own type, not just the same
    // text.
    EXPECT_EQ(error_of<fernack::DataError>([&] { std::rethrow_if_nested(e); }),
              "Could not reach Deribit (crypto options). Check the internet.");
  }
}

TEST_F(OptionBook, ReplyRowsAndKeysInOrder) {
  Json rows = Json::array();
  rows.push_back(row(name(30, 3100, "C"), 3010, 55, 10, 2));
  rows.push_back(row(name(30, 2900, "P"), 3000, 60, 5, 3));
  rows.push_back(row(name(9, 3000, "C"), 2995, 50, 1, 1));
  // The fraction shows that "ts" is cut to whole seconds, not rounded up.
  clock_.clock().set(1'800'000'000.75);
  serve(rows, 3000);
  const Json reply = options("BTC", "");
  EXPECT_EQ(keys_of(reply), (std::vector<std::string>{"coin", "index", "expiry", "fwd", "maxPain", "expiries",
                                                      "strikes", "ts"}));
  EXPECT_EQ(common::dump(reply["ts"]), "1800000000");
  ASSERT_EQ(reply["expiries"].size(), 2u);
  EXPECT_EQ(reply["expiries"][0]["expiry"], label_in(9));  // nearest first, whatever the book order
  EXPECT_EQ(keys_of(reply["expiries"][1]),
            (std::vector<std::string>{"expiry", "days", "fwd", "atmIv", "skew25", "callOi", "putOi", "pcrOi",
                                      "callVol", "putVol", "pcrVol", "maxPain", "oiUsd"}));
  // Chosen by open interest: 10 + 5 = 15 at 30 days against 1 at 9 days.
  EXPECT_EQ(reply["expiry"], label_in(30));
  EXPECT_EQ(keys_of(reply["strikes"][0]),
            (std::vector<std::string>{"k", "callOi", "putOi", "callVol", "putVol", "callIv", "putIv", "pain"}));
  // Only a put is listed at 2900, so the call figures are null. Settling at 2900 leaves the 3100
  // call and the 2900 put worthless, hence no pain.
  EXPECT_EQ(common::dump(reply["strikes"][0]), R"({"k": 2900.0, "callOi": null, "putOi": 5.0, "callVol": null, )"
                                               R"("putVol": 3.0, "callIv": null, "putIv": 60.0, "pain": 0.0})");
  const Json& far = reply["expiries"][1];
  // 15 coins at an index of 3000.
  EXPECT_EQ(common::dump(far["oiUsd"]), "45000.0");
  EXPECT_EQ(far["days"], 30.0);
  EXPECT_EQ(far["pcrOi"], 0.5);
}

TEST_F(OptionBook, ForwardIsTheUpperMiddleSample) {
  Json rows = Json::array();
  // The zero and the missing price are dropped; 100, 101, 102, 103 remain and the upper middle one
  // is 102.
  const Json samples[] = {100, 103, 0, 101, kNone, 102};
  int strike = 90;
  for (const Json& u : samples) rows.push_back(row(name(9, strike += 2, "C"), u, 50, 1, 1));
  rows.push_back(row(name(20, 100, "C"), kNone, 50, 1, 1));
  serve(rows, 99.5);
  const Json reply = options("BTC", "");
  EXPECT_EQ(expiry_row(reply, 9)["fwd"], 102.0);
  EXPECT_EQ(expiry_row(reply, 20)["fwd"], 99.5);  // no sample: the index
}

TEST_F(OptionBook, TimeToExpiryIsNeverBelowAnHour) {
  // With T of an hour the call at 3011 is nearest delta 0.25; with 20 minutes it would be 3006.
  Json rows = Json::array({row(name(1, 3006, "C"), 3000, 50, 1, 1), row(name(1, 3011, "C"), 3000, 50.5, 1, 1),
                           row(name(1, 2990, "P"), 3000, 60, 1, 1)});
  // Twenty minutes before the one-day expiry, well under the hour.
  clock_.clock().set(1'800'000'000.0 + 86400 - 1200);
  serve(rows, 3000);
  // The put's 60 less 50.5 from the 3011 call; picking the 3006 call would give 10.
  EXPECT_EQ(options("BTC", "")["expiries"][0]["skew25"], 9.5);
}

TEST_F(OptionBook, AtTheMoneyIvAndItsTie) {
  struct {
    Json call_iv, put_iv, want;
  } cases[] = {{50, kNone, 50.0}, {50, 60, 55.0}, {kNone, kNone, kNone}, {0, 40, 40.0}};
  for (const auto& c : cases) {
    // 2900 and 3100 are equally near the forward 3000: the lower one is at the money.
    Json rows = Json::array({row(name(9, 2900, "C"), 3000, c.call_iv, 1, 1), row(name(9, 2900, "P"), 3000, c.put_iv, 1, 1),
                             row(name(9, 3100, "C"), 3000, 70, 1, 1), row(name(9, 3100, "P"), 3000, 70, 1, 1)});
    serve(rows, 3000);
    EXPECT_EQ(options("BTC", "")["expiries"][0]["atmIv"], c.want) << c.call_iv << " " << c.put_iv;
  }
}

TEST_F(OptionBook, TwentyFiveDeltaTiesGoToTheLowerStrike) {
  // IVs so high that every delta is 1 (calls) or 0 (puts): equal distances everywhere.
  Json rows = Json::array({row(name(30, 3100, "C"), 3000, 900000, 1, 1), row(name(30, 3200, "C"), 3000, 800000, 1, 1),
                           row(name(30, 2800, "P"), 3000, 700000, 1, 1), row(name(30, 2900, "P"), 3000, 600000, 1, 1)});
  serve(rows, 3000);
  // The first strike met on each side wins: the 3100 call and the 2800 put.
  EXPECT_EQ(options("BTC", "")["expiries"][0]["skew25"], 700000.0 - 900000.0);
}

TEST_F(OptionBook, SkewNeedsBothSides) {
  // The only put stands above the forward, and one call has no IV.
  Json rows = Json::array({row(name(30, 3100, "C"), 3000, 50, 1, 1), row(name(30, 3200, "C"), 3000, kNone, 1, 1),
                           row(name(30, 3100, "P"), 3000, 50, 1, 1)});
  serve(rows, 3000);
  // The 3100 call is usable, but a put above the forward never qualifies, so one side stays
  // unfound.
  EXPECT_EQ(options("BTC", "")["expiries"][0]["skew25"], kNone);
}

TEST_F(OptionBook, SumsAndRatios) {
  struct {
    const char* what;
    Json rows;
    Json call_oi, put_oi, pcr_oi, call_vol, pcr_vol, oi_usd;
  } cases[] = {
      {"no call open interest",
       Json::array({row(name(9, 3000, "C"), 3000, 50, 0, 0), row(name(9, 3000, "P"), 3000, 50, 150, 2)}), 0.0, 150.0,
       kNone, 0.0, kNone, 300000.0},
      {"ratios", Json::array({row(name(9, 3000, "C"), 3000, 50, 200, 4), row(name(9, 3000, "P"), 3000, 50, 150, 3)}),
       200.0, 150.0, 0.75, 4.0, 0.75, 700000.0},
      {"a call without open interest or volume",
       Json::array({row(name(9, 3000, "C"), 3000, 50, 10, 4), row(name(9, 3100, "C"), 3000, 50, kNone, kNone),
                    row(name(9, 3000, "P"), 3000, 50, 5, 2)}),
       kNone, 5.0, kNone, 4.0, 0.5, kNone},
      {"call 10, put 5 at index 2000",
       Json::array({row(name(9, 3000, "C"), 3000, 50, 10, 1), row(name(9, 3000, "P"), 3000, 50, 5, 1)}), 10.0, 5.0,
       0.5, 1.0, 1.0, 30000.0},
  };
  for (const auto& c : cases) {
    // The index of 2000 differs from the forward of 3000, so "oiUsd" shows which of them it uses:
    // 150 contracts give 300000.
    serve(c.rows, 2000.0);
    // A copy, since the reply it is taken from is gone at the end of this statement.
    const Json r = options("BTC", "")["expiries"][0];
    EXPECT_EQ(r["callOi"], c.call_oi) << c.what;
    EXPECT_EQ(r["putOi"], c.put_oi) << c.what;
    EXPECT_EQ(r["pcrOi"], c.pcr_oi) << c.what;
    EXPECT_EQ(r["callVol"], c.call_vol) << c.what;
    EXPECT_EQ(r["pcrVol"], c.pcr_vol) << c.what;
    EXPECT_EQ(r["oiUsd"], c.oi_usd) << c.what;
  }
}

// Expiries of 9 and 30 days tie at 800, and the larger totals at 58 and 121 days lie beyond the
// 45-day window.
TEST_F(OptionBook, DefaultExpiryAndPick) {
  const int days[] = {2, 9, 30, 58, 121};
  const double totals[] = {500, 800, 800, 5000, 9000};
  Json rows = Json::array();
  // The farthest expiry goes in first, so the tie can go to 9 days only if the expiries are
  // sorted. Each side gets half the total.
  for (int i = 4; i >= 0; --i) both(rows, days[i], 3000, 3000, 50, totals[i] / 2);
  serve(rows, 3000);
  struct {
    std::string pick;
    int want;
  } cases[] = {{"", 9}, {label_in(121), 121}, {label_in(-3), 9}, {"nonsense", 9}, {label_in(58), 58}};
  // An expired label and nonsense fall back to the default, while a live label is honoured even
  // beyond 45 days.
  for (const auto& c : cases) EXPECT_EQ(options("BTC", c.pick)["expiry"], label_in(c.want)) << c.pick;

  // With nothing within 45 days all expiries compete: the totals are 200, 800 and 100, so 121 days
  // wins though 58 is nearer.
  Json far = Json::array();
  both(far, 58, 3000, 3000, 50, 100);
  both(far, 121, 3000, 3000, 50, 400);
  both(far, 200, 3000, 3000, 50, 50);
  serve(far, 3000);
  EXPECT_EQ(options("BTC", "")["expiry"], label_in(121));
}

TEST_F(OptionBook, StrikeTableKeepsTheBandAroundTheForward) {
  Json rows = Json::array();
  for (int k = 1000; k <= 3300; k += 100) rows.push_back(row(name(9, k, "P"), 2000, 50, 1, 1));
  serve(rows, 2000);
  const Json reply = options("BTC", "");
  // Of the 24 strikes only 1000 and 3300 fall outside 1100 to 3200; both ends of the band are
  // kept.
  ASSERT_EQ(reply["strikes"].size(), 22u);
  EXPECT_EQ(reply["strikes"].front()["k"], 1100.0);
  EXPECT_EQ(reply["strikes"].back()["k"], 3200.0);
  EXPECT_EQ(reply["fwd"], 2000.0);
  // All puts: the lowest settlement pays most, the top strike nothing.
  EXPECT_EQ(reply["maxPain"], 3300.0);
  // At 3200 only the 3300 put pays: 100 / 3200 = 0.03125 coins, times the index of 2000.
  EXPECT_EQ(reply["strikes"].back()["pain"], 62.0);  // 62.5 dollars, the tie to even
}

}  // namespace
}  // namespace zephrin
