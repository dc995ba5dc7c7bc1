/*
 * Checks the text helpers of the feed and its image sniffing, with tables of inputs and wanted
 * results and no server. Symbols are tried from both sides: what is cleaned and accepted, and what
 * is refused with which sentence. Failures are compared through error_of, which gives the
 * ValueError text, or "(no error)" when a call unexpectedly succeeds.
 */
#include <gtest/gtest.h>

#include "feeds/hallix/hallix.hpp"
#include "feeds/hallix/test_fixtures.hpp"

namespace hallix {
namespace {

using fixtures::error_of;

// The symbol is a Json value because a request may carry a number: 7203 must come out as "7203".
// The row of 24 letters is the longest symbol allowed.
TEST(HallixSymbolOf, CleansAndAccepts) {
  struct {
    Json symbol;
    const char* want;
  } cases[] = {
      {"  reliance.ns ", "RELIANCE.NS"}, {7203, "7203"},     {"^NSEI", "^NSEI"},
      {"ES=F", "ES=F"},                  {"es=f", "ES=F"},   {"M&M.NS", "M&M.NS"},
      {"BRK-B", "BRK-B"},                {std::string(24, 'A'), "AAAAAAAAAAAAAAAAAAAAAAAA"},
      {"\xc2\xa0" "aapl\xc2\xa0", "AAPL"},  // pasted with no-break spaces
  };
  for (const auto& c : cases) EXPECT_EQ(symbol_of({{"symbol", c.symbol}}), c.want) << c.symbol.dump();
}

// The quoted part is the text after cleaning, so "brk b" is reported as "BRK B". Blank, false and
// missing values share "?", and 25 letters is one past the limit.
TEST(HallixSymbolOf, RefusesWithTheCleanedText) {
  const std::string tail = "' does not look like a stock symbol (e.g. AAPL, RELIANCE.NS, ^NSEI).";
  struct {
    Json body;
    std::string quoted;
  } cases[] = {
      {Json::object(), "?"},
      {{{"symbol", ""}}, "?"},
      {{{"symbol", "   "}}, "?"},
      {{{"symbol", false}}, "?"},
      {{{"symbol", "brk b"}}, "BRK B"},
      {{{"symbol", "AAPL!"}}, "AAPL!"},
      {{{"symbol", std::string(25, 'A')}}, std::string(25, 'A')},
      {Json::array({1}), "?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { symbol_of(c.body); }), "'" + c.quoted + tail) << c.body.dump();
  }
}

TEST(HallixExchangeName, CodeTableThenDisplayThenCode) {
  struct {
    Json code, display;
    const char* want;
  } cases[] = {
      {"nms", "", "NASDAQ"},         {"NSI", "National", "NSE"}, {"VIE", "Vienna", "VIENNA"},
      {"XYZ", "", "XYZ"},            {nullptr, nullptr, ""},     {nullptr, "Other", "OTHER"},
      {"PCX", nullptr, "NYSE ARCA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exchange_name(c.code, c.display), c.want) << c.code.dump() << " " << c.display.dump();
  }
  // The display name may be left out; the code then comes back upper-cased.
  EXPECT_EQ(exchange_name("xyz"), "XYZ");
}

TEST(HallixLabelOf, DropsOneIndianSuffix) {
  struct {
    const char* symbol;
    const char* want;
  } cases[] = {{"RELIANCE.NS", "RELIANCE"}, {"RELIANCE.BO", "RELIANCE"}, {"X.NS.BO", "X.NS"},
               {"abc.ns", "abc.ns"},        {"AAPL", "AAPL"},           {"7203.T", "7203.T"},
               {".NS", ""}};
  for (const auto& c : cases) EXPECT_EQ(label_of(c.symbol), c.want) << c.symbol;
}

// The blobs holding zero bytes are given with explicit lengths, since a plain literal would end at
// the first zero.
TEST(HallixImageType, LeadingBytes) {
  struct {
    std::string blob;
    const char* want;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
      {std::string("\xff\xd8\xff\xe0rest"), "image/jpeg"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
  };
  for (const auto& c : cases) EXPECT_EQ(image_type(c.blob), c.want) << c.want;
  // RIFF alone is not enough: a WAVE container is refused, and so are an empty blob and one that
  // ends right after "RIFF".
  for (std::string bad : {std::string("GIF89a..."), std::string("RIFF\x10\0\0\0WAVEfmt ", 16),
                          std::string(), std::string("RIFF"), std::string("<html>")}) {
    EXPECT_EQ(error_of([&] { image_type(bad); }), "Logo source did not return an image");
  }
}

}  // namespace
}  // namespace hallix
