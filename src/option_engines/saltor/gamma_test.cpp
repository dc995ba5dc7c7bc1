/*
 * Runs gamma_view on a small chain whose put and call OI lie on opposite sides of spot, and checks
 * the JSON record that comes back. The tests change that chain's T, IV, OI or forward and pass an
 * expected move, or none, to steer `accel`. The expected gamma at the forward comes from
 * dunmere::b76, the function gamma_view also calls.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/numbers/numbers.hpp"

#include "option_engines/saltor/saltor.hpp"
#include "option_engines/saltor/test_chain.hpp"
#include "platform/dunmere/dunmere.hpp"
#include "testing/sentences.hpp"

namespace saltor {
namespace {

using fixtures::chain;
using fixtures::chain_record;

// Put OI below spot and call OI above it, so the net exposure changes sign between them.
Json flipping_chain() {
  Json r = chain_record({90.0, 100.0, 110.0}, 101.0);
  r["ce"]["oi"] = {0.0, 0.0, 4000.0};
  r["pe"]["oi"] = {3000.0, 0.0, 0.0};
  // T has to be above 0 here: otherwise the gammas are all 0.0 and there is no flip to measure
  // from.
  r["T"] = 0.02;
  return r;
}

TEST(GammaView, ExpiredOrMissingTGivesZeroGammas) {
  for (Json T : {Json(0.0), Json(nullptr)}) {
    Json r = flipping_chain();
    r["T"] = T;
    const Json g = gamma_view(chain(r), 0.065, 20.0);
    for (const Json& v : g["net"]) EXPECT_EQ(v, 0.0) << T;
    EXPECT_TRUE(g["flip"].is_null());
    EXPECT_EQ(g["accel"], false);
    EXPECT_TRUE(g["flipDistance"].is_null());
  }
}

TEST(GammaView, AMissingIvZeroesOnlyItsSide) {
  Json r = flipping_chain();
  // With the same OI at every strike, a 0.0 below can only come from the gamma, not from absent
  // OI.
  r["ce"]["oi"] = {100.0, 100.0, 100.0};
  r["pe"]["oi"] = {100.0, 100.0, 100.0};
  r["ce"]["iv"][0] = nullptr;
  r["pe"]["iv"][2] = 0.0;
  const Json g = gamma_view(chain(r), 0.065, std::nullopt);
  EXPECT_EQ(g["ce"][0], 0.0);
  EXPECT_GT(g["pe"][0].get<double>(), 0.0);
  EXPECT_EQ(g["pe"][2], 0.0);
  EXPECT_GT(g["ce"][2].get<double>(), 0.0);
}

TEST(GammaView, TheAccelerationTestIsStrict) {
  const Json base = gamma_view(chain(flipping_chain()), 0.065, std::nullopt);
  ASSERT_TRUE(base["flip"].is_number());
  const double dist = std::fabs(101.0 - base["flip"].get<double>());
  EXPECT_EQ(base["flipDistance"], common::round_to(dist, 1));
  EXPECT_EQ(base["accel"], false);  // no expected move
  // An expected move whose 0.3 share is exactly the distance is no acceleration risk.
  double em = dist / ACCEL;
  // Dividing by ACCEL and multiplying back can miss `dist` by a rounding step, so `em` moves
  // through neighbouring doubles until the product is exact.
  for (int i = 0; i < 8 && ACCEL * em != dist; ++i) em = std::nextafter(em, ACCEL * em < dist ? 1e9 : 0.0);
  ASSERT_EQ(ACCEL * em, dist);
  EXPECT_EQ(gamma_view(chain(flipping_chain()), 0.065, em)["accel"], false);
  EXPECT_EQ(gamma_view(chain(flipping_chain()), 0.065, em * 1.01)["accel"], true);
  EXPECT_EQ(gamma_view(chain(flipping_chain()), 0.065, 0.0)["accel"], false);
  const std::vector<std::string> keys = testing_support::keys_of(base);
  EXPECT_EQ(keys.end()[-2], "accel");
  EXPECT_EQ(keys.back(), "flipDistance");
}

TEST(GammaView, TakenAtTheForwardWhenSet) {
  Json r = flipping_chain();
  r["fwd"] = 104.0;
  const Json g = gamma_view(chain(r), 0.065, std::nullopt);
  // The gamma is taken at the forward 104, while the scaling squares the spot 101.
  const double want = dunmere::b76(104.0, 110.0, 0.02, 0.065, 0.15, dunmere::OptionType::kCall).gamma * 4000.0 * 75.0 * 101.0 * 101.0 * 0.01 / 1e7;
  EXPECT_DOUBLE_EQ(g["ce"][2].get<double>(), want);
}

}  // namespace
}  // namespace saltor
