#include <gtest/gtest.h>

#include "platform/ellswin/ellswin.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"

namespace {

using common::Json;
using testing_support::json_reply;

class Ellswin : public ::testing::Test {
 protected:
  void SetUp() override {
    ellswin::detail::clear_caches();
    ellswin::set_nse_base(server_.base_url());
    ellswin::set_archive_base(server_.base_url());
  }
  void TearDown() override {
    ellswin::set_nse_base(std::string(ellswin::DEFAULT_NSE_BASE));
    ellswin::set_archive_base(std::string(ellswin::DEFAULT_ARCHIVE_BASE));
    ellswin::detail::clear_caches();
  }
  testing_support::ScopedFakeClock clock_{1736310600.0};
  testing_support::HttpServer server_;
};

TEST_F(Ellswin, PathSentAsGivenAndCopyKeptForTtl) {
  server_.reply("/api/option-chain-contract-info", json_reply(R"({"expiryDates":["09-Jan-2025"]})"));
  const auto a = ellswin::nse_json("option-chain-contract-info?symbol=M%26M", 600);
  EXPECT_EQ((*a)["expiryDates"][0], "09-Jan-2025");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].query, "symbol=M%26M");
  clock_.clock().advance(599.9);
  EXPECT_EQ(ellswin::nse_json("option-chain-contract-info?symbol=M%26M", 600).get(), a.get());
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_NE(ellswin::nse_json("option-chain-contract-info?symbol=M%26M", 60).get(), a.get());  // a shorter ttl
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(Ellswin, FailuresAreNseErrorsAndNotCached) {
  server_.reply("/api/allIndices", json_reply("{}", 401));
  server_.reply("/api/broken", testing_support::text_reply("<html>"));
  struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"allIndices", "NSE's public data is not available right now (HTTP 401). It will come again in a little while."},
      {"broken", "NSE's public data sent an unreadable reply. It will come again in a little while."},
  };
  for (const auto& c : cases) {
    try {
      ellswin::nse_json(c.path, 60);
      ADD_FAILURE() << c.path;
    } catch (const ellswin::NseError& e) {
      EXPECT_STREQ(e.what(), c.want);
    }
  }
  EXPECT_THROW(ellswin::nse_json("broken", 60), ellswin::NseError);  // nothing was kept
  EXPECT_EQ(server_.count("/api/broken"), 2u);
}

TEST_F(Ellswin, UnreachableSite) {
  ellswin::set_nse_base("http://127.0.0.1:9");
  try {
    ellswin::nse_json("allIndices", 60);
    FAIL();
  } catch (const ellswin::NseError& e) {
    EXPECT_STREQ(e.what(), "Could not reach NSE's public data. Check the internet.");
  }
}

TEST_F(Ellswin, Tables) {
  server_.reply("/api/allIndices",
                json_reply(R"({"data":[{"index":"NIFTY 50","previousClose":23400,"last":23500.5,"percentChange":0.43},)"
                           R"({"index":"INDIA VIX","previousClose":14,"last":14.2,"percentChange":1.43}]})"));
  server_.reply("/api/equity-stockIndices", json_reply(R"({"data":[{"symbol":"TCS","previousClose":4100,"lastPrice":4120}]})"));
  EXPECT_EQ(ellswin::_index_prev_close().dump(),
            R"({"NIFTY 50":{"prev":23400,"last":23500.5,"pct":0.43},"INDIA VIX":{"prev":14,"last":14.2,"pct":1.43}})");
  EXPECT_EQ(ellswin::stocks_live().dump(), R"({"stocks":{"TCS":{"prev":4100,"last":4120}}})");
  EXPECT_EQ(server_.requests().back().query, "index=SECURITIES%20IN%20F%26O");
  EXPECT_EQ(ellswin::index_name("BANKNIFTY"), "NIFTY BANK");
  EXPECT_EQ(ellswin::index_name("TCS"), "");
}

TEST_F(Ellswin, BhavcopyNearFutures) {
  const std::string csv =
      "TradDt,BizDt,Sgmt,Src,FinInstrmTp,FinInstrmId,ISIN,TckrSymb,SctySrs,XpryDt,FininstrmActlXpryDt,StrkPric,"
      "OptnTp,FinInstrmNm,OpnPric,HghPric,LwPric,ClsPric,LastPric,PrvsClsgPric,UndrlygPric,SttlmPric,OpnIntrst,"
      "ChngInOpnIntrst,TtlTradgVol,TtlTrfVal,TtlNbOfTxsExctd,SsnId,NewBrdLotQty,Rmks\n"
      "2025-01-07,2025-01-07,FO,NSE,STF,1,,TCS,,2025-02-27,,,,,,,,4150.5,,,,,,,,,,,175,\n"
      "2025-01-07,2025-01-07,FO,NSE,STF,2,,TCS,,2025-01-30,,,,,,,,4120.0,,,,,,,,,,,175,\r\n"
      "2025-01-07,2025-01-07,FO,NSE,STO,3,,TCS,,2025-01-30,,4200,CE,,,,,30,,,,,,,,,,,999,\n"
      "2025-01-07,2025-01-07,FO,NSE,IDF,4,,NIFTY,,2025-01-30,,,,,,,,23600,,,,,,,,,,,75,\n";
  EXPECT_EQ(ellswin::detail::bhav_rows(csv).dump(),
            R"({"TCS":{"near":{"expiry":"2025-01-30","lot":175,"close":4120.0}},)"
            R"("NIFTY":{"near":{"expiry":"2025-01-30","lot":75,"close":23600.0}}})");
  EXPECT_TRUE(ellswin::fo_bhav("2025-01-04").is_null());  // no bhavcopy for the day: 404
  EXPECT_EQ(server_.requests().back().path, "/content/fo/BhavCopy_NSE_FO_0_0_0_20250104_F_0000.csv.zip");
  EXPECT_THROW(ellswin::fo_bhav("04-01-2025"), common::ValueError);
}

}  // namespace
