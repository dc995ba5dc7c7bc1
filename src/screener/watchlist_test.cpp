/*
 * Checks how parse_watchlist turns free text into SymbolSpec records, and how watchlist_text turns
 * a JSON argument into that text. Most cases go through keys(), which flattens the records to one
 * string, so a single comparison covers their order, number, provider and exchange.
 */
#include <gtest/gtest.h>

#include "screener/screener.hpp"

namespace screener {
namespace {

// "key provider exchange" of each record, blank-joined.
std::string keys(const std::vector<SymbolSpec>& specs) {
  // An empty exchange leaves a trailing slash, as in "MT5:C/mt5/".
  std::string out;
  for (const auto& s : specs) {
    if (!out.empty()) out += ' ';
    out += s.key + "/" + s.provider + "/" + s.exchange;
  }
  return out;
}

TEST(Watchlist, ItemsPrefixesAndNames) {
  // Commas and line feeds part items, but blanks, semicolons and a lone carriage return do not. So
  // "NSE:TCS NSE:INFY" is one item whose name follows the last colon, INFY, and whose prefix is no
  // known one.
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"", ""},
      {"nse:reliance, bse:tcs\nBINANCE:btcusdt", "NSE:RELIANCE/indian/NSE BSE:TCS/indian/BSE BINANCE:BTCUSDT/binance/"},
      {"RELIANCE, NSE:RELIANCE", "NSE:RELIANCE/indian/NSE"},
      {"BTCUSDT, BINANCE:BTCUSDT, CRYPTO:BTCUSDT", "BINANCE:BTCUSDT/binance/"},
      {"BTC/USDT", "BINANCE:BTCUSDT/binance/"},
      {"NSE:BTCUSDT", "NSE:BTCUSDT/indian/NSE"},
      {"NASDAQ:AAPL, FX:AAPL", "MT5:AAPL/mt5/"},
      {"M&M, BAJAJ-AUTO, BRK.B, TATA MOTORS",
       "NSE:M&M/indian/NSE NSE:BAJAJ-AUTO/indian/NSE NSE:BRK.B/indian/NSE NSE:TATAMOTORS/indian/NSE"},
      {"NSE :TCS", "MT5:TCS/mt5/"},
      {"NSE: TCS", "NSE:TCS/indian/NSE"},
      {"NSE:TCS NSE:INFY", "MT5:INFY/mt5/"},
      {"NSE:, :TCS", "NSE:TCS/indian/NSE"},
      {"A:B:C", "MT5:C/mt5/"},
      {"TCS;INFY", "NSE:TCSINFY/indian/NSE"},
      {"TCS\r\nINFY\r\n", "NSE:TCS/indian/NSE NSE:INFY/indian/NSE"},
      {"TCS\rINFY", "NSE:TCSINFY/indian/NSE"},
      {"abcdefghijklmnopqrstuvwxyz0123", "NSE:ABCDEFGHIJKLMNOPQRSTUVWX/indian/NSE"},
      {"nse:straße", "NSE:STRASSE/indian/NSE"},
      {"\xc2\xa0" "tcs\xe3\x80\x80", "NSE:TCS/indian/NSE"},
  };
  for (const auto& c : cases) EXPECT_EQ(keys(parse_watchlist(c.text)), c.want) << c.text;
}

TEST(Watchlist, RecordsAreWatchSpecs) {
  const auto got = parse_watchlist("mt5:eurusd");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(spec_json(got[0]).dump(),
            R"({"key":"MT5:EURUSD","provider":"mt5","symbol":"EURUSD","exchange":"","sector":"WATCH","label":"EURUSD","alts":[]})");
}

TEST(Watchlist, AtMostEightyAfterDeduplication) {
  // S0 to S99 make 100 distinct names in 101 items. Were the limit of 80 applied before the
  // repeated S0 is dropped, the list would end at S78 with 79 records.
  std::string text = "S0, S0, S1";
  for (int i = 2; i < 100; ++i) text += ", S" + std::to_string(i);
  const auto got = parse_watchlist(text);
  ASSERT_EQ(got.size(), 80u);
  EXPECT_EQ(got[1].symbol, "S1");
  EXPECT_EQ(got.back().symbol, "S79");
}

TEST(Watchlist, TextOfAnArgument) {
  // Null, zero and false all count as no text, while another number becomes its digits and can
  // then be read as a symbol.
  EXPECT_EQ(watchlist_text(nullptr), "");
  EXPECT_EQ(watchlist_text(0), "");
  EXPECT_EQ(watchlist_text(false), "");
  EXPECT_EQ(watchlist_text("NSE:TCS"), "NSE:TCS");
  EXPECT_EQ(watchlist_text(12), "12");
  EXPECT_EQ(keys(parse_watchlist(watchlist_text(12))), "NSE:12/indian/NSE");
}

}  // namespace
}  // namespace screener
