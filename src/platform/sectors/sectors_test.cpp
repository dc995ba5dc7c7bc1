/*
 * Checks which module a load finds, and what the exchange-backed one makes of the exchange's
 * replies. The first test nests scoped replacements; the others send the real function to a local
 * server through ellswin's address setting. That setting and ellswin's caches outlive a test, so
 * the fixture resets both before and after.
 */
#include "platform/sectors/sectors.hpp"

#include <gtest/gtest.h>

#include "platform/ellswin/ellswin.hpp"
#include "testing/http_server.hpp"

namespace sectors {
namespace {

TEST(Sectors, ScopedModuleReplacesAndRestores) {
  EXPECT_TRUE(import_module().has_value());  // the exchange-backed module
  {
    ScopedModule absent(std::nullopt);
    EXPECT_FALSE(import_module().has_value());
    {
      ScopedModule fake(Constituents([](const std::string&) { return common::Json::array({{{"symbol", "A"}}}); }));
      auto m = import_module();
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ((*m)("NIFTY IT")[0]["symbol"], "A");
    }
    // Ending the inner scope brings back the absent module, not the default one.
    EXPECT_FALSE(import_module().has_value());
  }
  EXPECT_TRUE(import_module().has_value());
}

class ExchangeLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ellswin::detail::clear_caches();
    ellswin::set_nse_base(server_.base_url());
  }
  void TearDown() override {
    ellswin::set_nse_base(std::string(ellswin::DEFAULT_NSE_BASE));
    ellswin::detail::clear_caches();
  }
  testing_support::HttpServer server_;
};

TEST_F(ExchangeLists, MembersInTheExchangesOrderWithoutTheIndexRow) {
  // The first row is the index itself and the third has a number for a symbol; both are left out.
  server_.reply("/api/equity-stockIndices",
                testing_support::json_reply(
                    R"({"data": [{"symbol": "NIFTY OIL & GAS"}, {"symbol": "RELIANCE"}, {"symbol": 5}, {"symbol": "ONGC"}]})"));
  EXPECT_EQ(constituents("NIFTY OIL & GAS").dump(), R"([{"symbol":"RELIANCE"},{"symbol":"ONGC"}])");
  ASSERT_EQ(server_.requests().size(), 1u);
  // The module a load imports by default is this one, on the same address setting.
  ellswin::detail::clear_caches();
  EXPECT_EQ((*import_module())("NIFTY OIL & GAS").dump(), R"([{"symbol":"RELIANCE"},{"symbol":"ONGC"}])");
  // The second request shows that clearing the caches made the list load again.
  ASSERT_EQ(server_.requests().size(), 2u);
  // The ampersand must be sent as %26, or it would end the index name and start another parameter.
  EXPECT_EQ(server_.requests()[1].query, "index=NIFTY%20OIL%20%26%20GAS");
}

TEST_F(ExchangeLists, UnavailableOrShapelessListsThrow) {
  // Valid JSON without "data" is an error, not an empty list.
  server_.reply("/api/equity-stockIndices", testing_support::json_reply(R"({"rows": []})"));
  EXPECT_THROW(constituents("NIFTY IT"), ellswin::NseError);
  ellswin::set_nse_base("http://127.0.0.1:9");
  ellswin::detail::clear_caches();
  EXPECT_THROW(constituents("NIFTY IT"), ellswin::NseError);
}

}  // namespace
}  // namespace sectors
