/*
 * Checks the expiry-day reply of analyze and the sums of oi_pull, with chains small enough to work
 * out by hand. A test builds a good record, overwrites or erases the fields it is about, and
 * passes the result through shared, which reads it into a typed snapshot. What comes back is
 * judged by key order, by number form (whole or floating) and by value. The usual chain has
 * strikes 21000 to 23000 in steps of 50 and spot 22010, so its ATM strike is 22000 at index 20. No
 * state passes between tests.
 */
#include "option_engines/saltor/saltor.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "common/errors.hpp"
#include "option_engines/saltor/test_chain.hpp"
#include "testing/sentences.hpp"

namespace saltor {
namespace {

using fixtures::chain_record;
using fixtures::kSettle;
using fixtures::shared;

// Multiplies the step instead of adding it up, so rounding errors do not pile up along a long
// chain.
std::vector<double> strikes_from(double first, double step, int n) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(first + step * i);
  return out;
}

// Passes an empty minute series, so the theta part of the reply comes from the snapshot itself.
Json reply_for(const Json& record, AnalyzeOptions opt = {}) { return analyze(shared(record), {}, opt); }

using testing_support::keys_of;

TEST(Analyze, EveryEmptyInputGivesTheNoDataRecord) {
  const Json want = {{"noData", true}, {"message", "No option chain for this expiry."}};
  EXPECT_EQ(analyze(nullptr, {}), want);
  // An empty object lacks ts, spot and the rest as well, so the test for strikes has to come
  // before the keys are required; otherwise this would raise ValueError.
  EXPECT_EQ(analyze(shared(Json::object()), {}), want);
  Json r = chain_record({}, 100.0);
  EXPECT_EQ(analyze(shared(r), {}), want);
  r.erase("strikes");
  EXPECT_EQ(analyze(shared(r), {}), want);
}

TEST(Analyze, KeysComeInTheReplyOrder) {
  // The default of 12 strikes each side keeps indexes 8 to 32 around the ATM strike, which is why
  // 25 of the 41 strikes are expected below.
  const Json out = reply_for(chain_record(strikes_from(21000.0, 50.0, 41), 22010.0));
  EXPECT_EQ(keys_of(out), (std::vector<std::string>{"spot", "ts", "expiry", "expiries", "settle", "secondsLeft",
                                                    "expiryToday", "atmIv", "expectedMove", "strikes", "lot", "model",
                                                    "heroZero", "positioning", "gamma", "theta"}));
  EXPECT_EQ(keys_of(out["model"]), (std::vector<std::string>{"pin", "tails", "sigma", "sigmaT"}));
  EXPECT_EQ(keys_of(out["gamma"]),
            (std::vector<std::string>{"net", "flip", "accel", "flipDistance", "callWall", "putWall", "unit"}));
  EXPECT_EQ(keys_of(out["theta"]), (std::vector<std::string>{"points", "start"}));
  EXPECT_EQ(out["expiries"], Json::array({"2025-01-30"}));
  EXPECT_EQ(out["strikes"].size(), 25u);
  EXPECT_EQ(out["model"]["pin"].size(), 25u);
  EXPECT_EQ(out["positioning"]["share"].size(), 25u);
  EXPECT_EQ(out["gamma"]["net"].size(), 25u);
  EXPECT_EQ(out["gamma"]["unit"], "Rs crore per 1% move");
  // The record holds ts as a floating number, yet the reply must carry whole seconds.
  EXPECT_TRUE(out["ts"].is_number_integer());
  EXPECT_TRUE(out["settle"].is_number_integer());
  EXPECT_EQ(out["settle"], static_cast<std::int64_t>(kSettle));
}

// The message takes the place of heroZero between model and positioning, so a reader finds one or
// the other at index 12. The clock is a separate matter: ts is 3600 seconds before settlement, so
// secondsLeft stays positive although T is 0.
TEST(Analyze, MessageAndHeroZeroNeverComeTogether) {
  Json r = chain_record(strikes_from(21000.0, 50.0, 41), 22010.0);
  r["T"] = 0.0;  // expired by the snapshot's own T, although now is before settle
  const Json out = reply_for(r);
  EXPECT_TRUE(out["model"].is_null());
  EXPECT_EQ(out["message"], "Expired, or no ATM IV yet - the model needs both.");
  EXPECT_FALSE(out.contains("heroZero"));
  EXPECT_EQ(keys_of(out)[11], "model");
  EXPECT_EQ(keys_of(out)[12], "message");
  EXPECT_EQ(keys_of(out)[13], "positioning");
  EXPECT_GT(out["secondsLeft"].get<std::int64_t>(), 0);

  Json no_iv = chain_record(strikes_from(21000.0, 50.0, 41), 22010.0);
  // Index 20 is the ATM strike 22000. A null IV and an IV of 0 both count as not set, so no mean
  // can be formed there, although the other strikes still have their IVs.
  no_iv["ce"]["iv"][20] = nullptr;
  no_iv["pe"]["iv"][20] = 0.0;
  const Json out2 = reply_for(no_iv);
  EXPECT_TRUE(out2["atmIv"].is_null());
  EXPECT_TRUE(out2["model"].is_null());
  EXPECT_FALSE(out2.contains("heroZero"));
}

// secondsLeft drops the fraction (10.7 gives 10) and stops at 0 once settlement has passed.
// expiryToday follows the calendar day in IST, not the settlement time, so it stays true until
// 18:30 UTC on the 30th, which is 8.5 hours after settlement.
TEST(Analyze, SecondsLeftAndExpiryTodayAroundMidnightAndSettle) {
  const Json r = chain_record(strikes_from(21000.0, 50.0, 41), 22010.0);
  const double midnight_utc = 1738261800.0;  // 2025-01-30 18:30 UTC, 00:00 IST on the 31st
  struct {
    double now;
    std::int64_t left;
    bool today;
  } cases[] = {
      {kSettle - 0.5, 0, true},
      {kSettle, 0, true},
      {kSettle + 100.0, 0, true},
      {kSettle - 10.7, 10, true},
      {midnight_utc - 1.0, 0, true},    // 23:59:59 IST on the 30th
      {midnight_utc, 0, false},         // 00:00:00 IST on the 31st
      {1738177200.0, 54000, true},      // 19:00 UTC on the 29th is 00:30 IST on the 30th
      {1738175400.0, 55800, true},      // 18:30 UTC on the 29th is 00:00 IST on the 30th
  };
  for (const auto& c : cases) {
    AnalyzeOptions opt;
    opt.now = c.now;
    const Json out = reply_for(r, opt);
    EXPECT_EQ(out["secondsLeft"], c.left) << "now " << c.now;
    EXPECT_EQ(out["expiryToday"], c.today) << "now " << c.now;
  }
  // One second before the first instant that counts as the 30th in IST, which fixes the lower edge
  // of the day.
  AnalyzeOptions before;
  before.now = 1738175399.0;  // 23:59:59 IST on the 29th
  EXPECT_EQ(reply_for(r, before)["expiryToday"], false);
}

TEST(Analyze, WithoutNowTheSnapshotsTimeIsTheClock) {
  // The half second is there for the rounding: 1234.5 seconds left gives 1234, and ts loses its
  // fraction too.
  const Json out = reply_for(chain_record(strikes_from(21000.0, 50.0, 41), 22010.0, kSettle - 1234.5));
  EXPECT_EQ(out["secondsLeft"], 1234);
  EXPECT_EQ(out["ts"], static_cast<std::int64_t>(kSettle - 1234.5));
  EXPECT_EQ(out["expiryToday"], true);
}

TEST(Analyze, AShortExpiryTextIsComparedAsItIs) {
  Json r = chain_record(strikes_from(21000.0, 50.0, 41), 22010.0);
  // A time after the date must not stop the day from matching, and the text must come back whole,
  // not cut to the date.
  r["expiry"] = "2025-01-30T10:00";
  EXPECT_EQ(reply_for(r)["expiryToday"], true);
  EXPECT_EQ(reply_for(r)["expiry"], "2025-01-30T10:00");
}

// Numbers chosen for exact results: the square root of 0.0025 is 0.05, times an IV of 0.12 gives
// sigmaT 0.006, and times the spot of 20000 gives sigma 120. Index 10 is the ATM strike 20000, so
// both IVs are set there.
TEST(Analyze, ModelTakesTheSnapshotsTOrTheYearFraction) {
  Json r = chain_record(strikes_from(19000.0, 100.0, 21), 20000.0);
  r["ce"]["iv"][10] = 0.12;
  r["pe"]["iv"][10] = 0.12;
  r["T"] = 0.0025;
  AnalyzeOptions opt;
  // If the clock were used here, seven days would give a sigmaT of about 0.0166 instead of 0.006.
  opt.now = kSettle - 7 * 86400.0;  // ignored while the snapshot has T
  const Json with_t = reply_for(r, opt)["model"];
  EXPECT_EQ(with_t["sigmaT"], 0.006);
  EXPECT_EQ(with_t["sigma"], 120.0);

  r.erase("T");
  // The same 0.0025 years expressed as seconds before settlement, so both ways of finding T must
  // agree.
  opt.now = kSettle - 0.0025 * 365.0 * 86400.0;
  const Json without_t = reply_for(r, opt)["model"];
  EXPECT_EQ(without_t["sigmaT"], 0.006);
  EXPECT_EQ(without_t["sigma"], 120.0);

  opt.now = kSettle + 1.0;  // past settle by the clock: no model
  EXPECT_TRUE(reply_for(r, opt)["model"].is_null());
}

TEST(Analyze, TailsOfABandAtTheChainsEnds) {
  // Spot 101 puts the ATM strike at 100, the first of the chain. With no strike below the band the
  // lower tail is a whole 0, while the upper tail is a floating sum over the strikes left out.
  Json low = chain_record(strikes_from(100.0, 10.0, 30), 101.0);
  const Json model = reply_for(low, {0.065, 5.0, 4, std::nullopt})["model"];
  EXPECT_EQ(model["tails"]["below"], 0);
  EXPECT_TRUE(model["tails"]["below"].is_number_integer());
  EXPECT_TRUE(model["tails"]["above"].is_number_float());
  double total = model["tails"]["above"].get<double>();
  for (const Json& p : model["pin"]) total += p.get<double>();
  // The buckets and the tails share out the whole probability. The tolerance leaves room for the
  // rounding of the figures in the reply.
  EXPECT_NEAR(total, 1.0, 1e-5);

  // The mirror case: spot 389 is nearest to 390, the last strike, so nothing lies above the band.
  Json high = chain_record(strikes_from(100.0, 10.0, 30), 389.0);
  EXPECT_EQ(reply_for(high, {0.065, 5.0, 4, std::nullopt})["model"]["tails"]["above"], 0);
}

TEST(Analyze, SharesAreZeroWhenEveryOiIsNull) {
  Json r = chain_record(strikes_from(21000.0, 50.0, 41), 22010.0);
  // With no OI at all the total is 0, and the shares must come out as 0.0 instead of the result of
  // a division by zero.
  for (auto& v : r["ce"]["oi"]) v = nullptr;
  for (auto& v : r["pe"]["oi"]) v = nullptr;
  const Json out = reply_for(r);
  for (const Json& s : out["positioning"]["share"]) {
    EXPECT_TRUE(s.is_number_float());
    EXPECT_EQ(s.get<double>(), 0.0);
  }
  EXPECT_FALSE(out["positioning"]["maxPain"].is_null());
}

TEST(Analyze, WholeStrikesAndSpotKeepTheirForm) {
  Json r = chain_record(strikes_from(21000.0, 50.0, 41), 22010.0);
  // chain_record writes strikes as floating numbers, so they are turned into whole ones first. The
  // dumped text is compared because it tells 22010 from 22010.0.
  Json ints = Json::array();
  for (const Json& k : r["strikes"]) ints.push_back(static_cast<std::int64_t>(k.get<double>()));
  r["strikes"] = ints;
  r["spot"] = 22010;
  const Json out = reply_for(r);
  EXPECT_EQ(out["spot"].dump(), "22010");
  EXPECT_EQ(out["strikes"][0].dump(), "21400");
}

TEST(Analyze, AMissingKeyIsNamed) {
  // strikes is not in this list because a chain without it gives the no-data record, and T is not
  // because the clock can replace it.
  for (const char* key : {"ts", "expiry", "spot", "lot", "ce", "pe"}) {
    Json r = chain_record(strikes_from(21000.0, 50.0, 41), 22010.0);
    r.erase(key);
    AnalyzeOptions opt;
    // With now given, ts is not needed as the clock, but the reply still carries it, so its
    // absence must raise all the same.
    opt.now = kSettle - 60.0;
    try {
      reply_for(r, opt);
      ADD_FAILURE() << "no error without " << key;
    } catch (const common::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "The chain snapshot has no \"" + std::string(key) + "\".") << key;
    }
  }
}

// The one point is its own reference, so left is 1. The ATM premiums are 20 and 10 and the spot is
// 10 above the strike, which leaves a time value of 20.
TEST(Analyze, AnEmptySeriesGivesTheClockOfTheOneSnapshot) {
  const Json r = chain_record(strikes_from(21000.0, 50.0, 41), 22010.0);
  const Json theta = reply_for(r)["theta"];
  ASSERT_EQ(theta["points"].size(), 1u);
  EXPECT_EQ(theta["points"][0]["left"], 1.0);
  EXPECT_EQ(theta["start"], theta["points"][0]["timeValue"]);
}

TEST(OiPull, SharesOfTheWholeAndMaxPain) {
  const std::vector<double> strikes = {100.0, 110.0, 120.0};
  // NULL_VALUE counts as no OI, so the total is 500 + 100 + 300 = 900. Settling at 100 costs the
  // 110 puts 100 times 10 = 1000, while 110 and 120 both cost 0; the lower strike wins the tie.
  const std::vector<double> ce = {0.0, quendal::NULL_VALUE, 300.0}, pe = {500.0, 100.0, quendal::NULL_VALUE};
  const OiPull p = oi_pull(strikes, ce, pe);
  ASSERT_EQ(p.share.size(), 3u);
  EXPECT_DOUBLE_EQ(p.share[0], 500.0 / 900.0);
  EXPECT_DOUBLE_EQ(p.share[1], 100.0 / 900.0);
  EXPECT_DOUBLE_EQ(p.share[2], 300.0 / 900.0);
  EXPECT_EQ(p.maxPain, 110.0);
  // Max pain needs lists as long as the strikes; the option math says so.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { oi_pull(strikes, ce, std::vector<double>{500.0, 100.0}); },
      "The put OI list must be as long as the strikes."));
  // All strikes tie at a pain of 0, so max pain is the first one, and a total of 0 gives zero
  // shares.
  const std::vector<double> zero = {0.0, 0.0, 0.0};
  const OiPull z = oi_pull(strikes, zero, zero);
  EXPECT_EQ(z.share, (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(z.maxPain, 100.0);
}

}  // namespace
}  // namespace saltor
