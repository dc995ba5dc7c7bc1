// Entries given numbers at the edge of their types (times of INT64_MIN, counts past int):
// each answers with a sentence, never with undefined behaviour or a wrong value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "host/host.hpp"

namespace {

// Gives each test a data directory of its own through OSTREVANE_DATA_DIR, set before the test body
// calls an entry and unset and deleted after it.
class EdgeInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once apart. Tests within one process share
    // the name, so each relies on the TearDown before it to have emptied the place.
    dir_ = std::filesystem::temp_directory_path() / ("host-edge-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("OSTREVANE_DATA_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("OSTREVANE_DATA_DIR");
    // With an error code, a failed removal does not throw out of TearDown; the result is ignored.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

TEST_F(EdgeInput, EachGetsASentence) {
  const std::string snap_at_min =
      R"({"symbol":"NIFTY","expiry":"2025-01-30","ts":-9223372036854775808,"spot":100,"strikes":[100],"ce":{},"pe":{}})";
  // The arguments are JSON text, so a number can be written past the range of the type it ends up
  // in. 2147483648 is one past the largest 32-bit int, and 4294967296 would become 0 if merely cut
  // to 32 bits; 18446744073709551615 would become -1 as a signed 64-bit time.
  struct Case {
    const char* entry;
    std::string args;
    const char* want_error;
  } cases[] = {
      {"dunmere.move_band", "[[1,2,3],-9223372036854775808,[1,2,3],0,[1,2]]",
       "The ATM positions lie too far outside the strike lists."},
      {"quendal.missing_spans", R"([[1736150000],"2025-01-06",-9223372036854775808,5])",
       "The time lies outside the years 1 to 9999."},
      {"quendal.record_slot", "[-9223372036854775808]", "The time lies outside the years 1 to 9999."},
      {"quendal.store_put", "[" + snap_at_min + "]", "The snapshot's reading time lies outside the years 1 to 9999."},
      {"quendal.recorder_next_due", "[18446744073709551615]", "The time lies outside the years 1 to 9999."},
      {"quendal.ist_day", "[9.2233720368547748e18]", "The date lies outside the years 1 to 9999."},
      // The change records are keyed "CE" and "PE", so the counts are the first wrong argument.
      {"dunmere.smart_oi", R"([[100],{"CE":[1],"PE":[1]},{"CE":[1],"PE":[1]},80,2147483648,2])",
       "The cluster span must lie between -2147483648 and 2147483647."},
      {"dunmere.smart_oi", R"([[100],{"CE":[1],"PE":[1]},{"CE":[1],"PE":[1]},80,2,-2147483649])",
       "The cluster size must lie between -2147483648 and 2147483647."},
      {"dunmere.smart_oi", R"([[100],{"ce":[1],"pe":[1]},{"CE":[1],"PE":[1]},80,2147483648,2])",
       "The OI change must be a list."},
      {"dunmere.historical_vol", "[[1,2,3],2147483648]", "The window must lie between -2147483648 and 2147483647."},
      {"dunmere.price_grid", "[100,[100],4294967296]", "The grid size must lie between -2147483648 and 2147483647."},
      {"dunmere.payoff_summary", "[[],1,100,1736150000,0.065,0,0,2147483648]",
       "The number of points must lie between -2147483648 and 2147483647."},
  };
  for (const auto& c : cases) {
    const host::CallResult r = host::call(c.entry, common::parse(c.args));
    EXPECT_EQ(r.status, 400) << c.entry << " " << c.args;
    // The whole sentence is compared, so rewording an error in an entry means changing its row
    // here.
    EXPECT_EQ(r.reply.value("error", std::string()), c.want_error) << c.entry << " " << c.args;
  }
}

// Candles at INT64_MIN are only strange times: the engine still answers (ordering blocks
// newest first negated their time).
TEST_F(EdgeInput, BlevantorOnCandlesAllAtTheEarliestTime) {
  common::Json candles = common::Json::array();
  // A fixed seed gives the same candles on every run, and unsigned arithmetic may wrap without
  // undefined behaviour.
  std::uint64_t seed = 7;
  double price = 100.0;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits over 2^53 give a value in [0, 1), so the step lies in [-0.5, 0.5) and the
    // price moves by at most 2 a candle.
    const double step = static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
    const double open = price;
    price += step * 4.0;
    candles.push_back({{"time", INT64_MIN}, {"open", open}, {"high", std::max(open, price) + 0.3},
                       {"low", std::min(open, price) - 0.3}, {"close", price}});
  }
  const common::Json cfg = {{"keepBroken", 5}, {"perSide", 5}, {"minScore", 0}};
  const host::CallResult r = host::call("blevantor.analyse", common::Json::array({candles, cfg}));
  EXPECT_EQ(r.status, 200) << r.reply.dump();
  // Without this, a reply with no blocks would pass though nothing had been put in order by time.
  EXPECT_FALSE(r.reply["blocks"].empty());
}

}  // namespace
