#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "platform/ellswin/ellswin.hpp"
#include "testing/data_dir.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"
#include "testing/http_server.hpp"
#include "testing/zip_one.hpp"

namespace {

using common::Json;
using testing_support::text_reply;

const char* const kHeader =
    "TradDt,BizDt,Sgmt,Src,FinInstrmTp,FinInstrmId,ISIN,TckrSymb,SctySrs,XpryDt,FininstrmActlXpryDt,StrkPric,"
    "OptnTp,FinInstrmNm,OpnPric,HghPric,LwPric,ClsPric,LastPric,PrvsClsgPric,UndrlygPric,SttlmPric,OpnIntrst,"
    "ChngInOpnIntrst,TtlTradgVol,TtlTrfVal,TtlNbOfTxsExctd,SsnId,NewBrdLotQty,Rmks\n";

// One equity row: symbol, series, close, previous close, volume, value.
std::string row(const std::string& symbol, const std::string& series, const std::string& close, const std::string& prev,
                const std::string& volume, const std::string& value) {
  return "2025-01-07,2025-01-07,CM,NSE,STK,1,INE0,"  + symbol + "," + series + ",,,,,," + ",,," + close + ",," + prev +
         ",,,,," + volume + "," + value + ",,,,\n";
}

class EquityBhav : public ::testing::Test {
 protected:
  void SetUp() override {
    ellswin::detail::clear_caches();
    ellswin::set_archive_base(server_.base_url());
    ellswin::set_bse_archive_base(server_.base_url());
  }
  void TearDown() override {
    ellswin::set_archive_base(std::string(ellswin::DEFAULT_ARCHIVE_BASE));
    ellswin::set_bse_archive_base(std::string(ellswin::DEFAULT_BSE_ARCHIVE_BASE));
    ellswin::detail::clear_caches();
  }
  testing_support::ScopedDataDir data_{"ellswin-test"};
  testing_support::ScopedFakeClock clock_{1736310600.0};
  testing_support::HttpServer server_;
};

TEST_F(EquityBhav, RowsOfTheSeriesWithTheirCounts) {
  const std::string csv = std::string(kHeader) + row("TCS", "EQ", "4120.5", "4100", "1200", "4944600.5") +
                          row("INFY", "EQ", "1800", "1810.25", "900", "1620000") +
                          row("SBIN", "EQ", "800", "800", "", "") + row("NEWCO", "EQ", "55", "0", "10", "550") +
                          row("TCS", "BE", "1", "2", "3", "4") + row("GOLDBEES", "EQ", "", "60", "5", "300");
  EXPECT_EQ(common::dump(ellswin::detail::equity_rows(csv, "EQ"), common::compact_text()),
            R"({"stocks":{"TCS":[4120.5,4100.0,4944600.5,1200],"INFY":[1800.0,1810.25,1620000.0,900],)"
            R"("SBIN":[800.0,800.0,null,null],"NEWCO":[55.0,0.0,550.0,10],"GOLDBEES":[null,60.0,300.0,5]},)"
            R"("adv":1,"dec":1,"unch":1})");
  // Every series counts where none is named; the first row of a symbol holds.
  EXPECT_EQ(ellswin::detail::equity_rows(csv, "")["stocks"].size(), 5u);
  EXPECT_TRUE(testing_support::throws_sentence<ellswin::NseError>(
      [] { ellswin::detail::equity_rows("<html>busy</html>\n", ""); },
      "The equity bhavcopy came in a form that cannot be read. It will come again in a little while."));
}

TEST_F(EquityBhav, NseDayDownloadedOnceAndKeptOnDisk) {
  const std::string csv = std::string(kHeader) + row("TCS", "EQ", "4120.5", "4100", "1200", "4944600.5");
  const std::string path = "/content/cm/BhavCopy_NSE_CM_0_0_0_20250107_F_0000.csv.zip";
  server_.reply(path, text_reply(testing_support::zip_one("day.csv", csv, ::testing::TempDir() + "cm-day.zip"), 200,
                                 "application/zip"));
  const Json day = ellswin::cm_bhav("2025-01-07");
  EXPECT_EQ(day["stocks"]["TCS"].dump(), "[4120.5,4100.0,4944600.5,1200]");
  EXPECT_TRUE(std::filesystem::exists(data_.path() / "cache" / "bhav_nse_cm_2025-01-07.json"));
  EXPECT_EQ(ellswin::cm_bhav("2025-01-07"), day);
  EXPECT_EQ(server_.count(path), 1u);
}

TEST_F(EquityBhav, BseDayAsPlainCsv) {
  const std::string csv = std::string(kHeader) + row("500325", "A", "1250", "1240", "10", "12500") +
                          row("500112", "B", "800", "810", "20", "16000");
  server_.reply("/download/BhavCopy/Equity/BhavCopy_BSE_CM_0_0_0_20250107_F_0000.CSV", text_reply(csv));
  const Json day = ellswin::bse_bhav("2025-01-07");
  EXPECT_EQ(day["stocks"].size(), 2u);
  EXPECT_EQ(day["adv"], 1);
  EXPECT_EQ(day["dec"], 1);
  EXPECT_TRUE(std::filesystem::exists(data_.path() / "cache" / "bhav_bse_cm_2025-01-07.json"));
}

TEST_F(EquityBhav, DayWithoutBhavcopyIsNullAndAskedAgainAfterAnHour) {
  EXPECT_TRUE(ellswin::cm_bhav("2025-01-04").is_null());
  EXPECT_TRUE(ellswin::cm_bhav("2025-01-04").is_null());
  const std::string path = "/content/cm/BhavCopy_NSE_CM_0_0_0_20250104_F_0000.csv.zip";
  EXPECT_EQ(server_.count(path), 1u);
  clock_.clock().advance(3600.0);
  EXPECT_TRUE(ellswin::cm_bhav("2025-01-04").is_null());
  EXPECT_EQ(server_.count(path), 2u);
}

TEST_F(EquityBhav, SafeTurnsEveryFailureOfADayIntoNull) {
  server_.reply("/content/cm/BhavCopy_NSE_CM_0_0_0_20250107_F_0000.csv.zip", text_reply("<html>wait</html>", 200));
  server_.reply("/content/cm/BhavCopy_NSE_CM_0_0_0_20250108_F_0000.csv.zip", text_reply("PKbroken", 200));
  server_.reply("/content/cm/BhavCopy_NSE_CM_0_0_0_20250109_F_0000.csv.zip", text_reply("busy", 503));
  for (const char* day : {"2025-01-07", "2025-01-08", "2025-01-09", "2025-13-01"}) {
    EXPECT_TRUE(ellswin::_safe(ellswin::cm_bhav, day).is_null()) << day;
  }
  EXPECT_THROW(ellswin::cm_bhav("2025-01-09"), ellswin::NseError);
  EXPECT_TRUE(ellswin::_safe([](const std::string&) -> Json { throw std::runtime_error("x"); }, "2025-01-07").is_null());
  EXPECT_TRUE(ellswin::_safe([](const std::string&) { return Json::object(); }, "2025-01-07").is_null());
  EXPECT_EQ(ellswin::_safe([](const std::string& d) { return Json{{"day", d}}; }, "2025-01-07").dump(),
            R"({"day":"2025-01-07"})");
}

TEST_F(EquityBhav, CorruptKeptFileIsDownloadedAgain) {
  const std::string csv = std::string(kHeader) + row("TCS", "EQ", "10", "9", "1", "10");
  server_.reply("/content/cm/BhavCopy_NSE_CM_0_0_0_20250107_F_0000.csv.zip",
                text_reply(testing_support::zip_one("day.csv", csv, ::testing::TempDir() + "cm-day2.zip")));
  const auto file = ellswin::_cache_path("bhav_nse_cm_2025-01-07.json");
  { std::ofstream(file) << "{\"stocks\": {"; }
  EXPECT_EQ(ellswin::cm_bhav("2025-01-07")["adv"], 1);
  EXPECT_EQ(file, data_.path() / "cache" / "bhav_nse_cm_2025-01-07.json");
}

TEST(MockWide, DaysAreFunctionsOfTheDayWithPrevFromTheWeekdayBefore) {
  const auto& market = ellswin::MOCKWIDE();
  const Json monday = market.stocks("2025-01-06");
  const Json friday = market.stocks("2025-01-03");
  ASSERT_GE(monday["stocks"].size(), 200u);
  EXPECT_EQ(monday, market.stocks("2025-01-06"));
  std::int64_t adv = 0, dec = 0, unch = 0;
  for (const auto& [symbol, r] : monday["stocks"].items()) {
    EXPECT_EQ(r["prev"], friday["stocks"][symbol]["price"]) << symbol;
    EXPECT_GT(r["price"].get<double>(), 0.0) << symbol;
    EXPECT_EQ(r["value"], common::round_to(r["price"].get<double>() * r["volume"].get<double>(), 2)) << symbol;
    const double p = r["price"], q = r["prev"];
    adv += p > q;
    dec += p < q;
    unch += p == q;
  }
  EXPECT_EQ(monday["adv"], adv);
  EXPECT_EQ(monday["dec"], dec);
  EXPECT_EQ(monday["unch"], unch);
  EXPECT_GT(adv, 0);
  EXPECT_GT(dec, 0);
  EXPECT_THROW(market.stocks("06-01-2025"), common::ValueError);
}

}  // namespace
