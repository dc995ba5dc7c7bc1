/*
 * Packs small CSV texts into real ZIP archives and hands the bytes to pellum::_daily_rows, then
 * checks the columns or the error that comes back. Tables of cases drive most of the checks:
 * zip_of builds the input, values turns a column into a comparable vector, and error_of gives the
 * text of a refusal. The archives pass through a temporary file, but the function under test is
 * given bytes alone.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "common/errors.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "testing/sentences.hpp"

namespace {

// A ZIP of (name, text) members, deflated, as the exchange's daily files are.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members) {
  const std::string path = ::testing::TempDir() + "pellum-daily-" + std::to_string(::getpid()) + ".zip";
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  EXPECT_NE(z, nullptr);
  for (const auto& [name, text] : members) {
    // The last argument 0 leaves the buffer with the caller. libzip reads it as late as zip_close,
    // so the texts in `members` must live until then.
    zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
    zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  }
  // Compression and writing happen here. Without members libzip leaves no file, so zip_of({})
  // returns an empty string.
  EXPECT_EQ(zip_close(z), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::remove(path.c_str());
  return s.str();
}

template <class T>
std::vector<T> values(const pellum::Column<T>& c) {
  return {c.begin(), c.end()};
}

TEST(DailyRows, ReadsTheFirstMembersRowsWithOrWithoutAHeader) {
  const std::string rows = "5,0.1,2.5,10,11,1700000000000,true\n6,0.2,3,12,12,1700000000001,False,extra\n";
  struct {
    const char* name;
    std::string text;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"no header", rows, {5, 6}},
      {"header", "agg_trade_id,price,quantity,first,last,transact_time,is_buyer_maker\n" + rows, {5, 6}},
      {"carriage returns", "5,0.1,2.5,10,11,1700000000000,true\r\n6,0.2,3,12,12,1700000000001,False\r\n", {5, 6}},
      {"header only", "agg_trade_id,price\n", {}},
      {"empty", "", {}},
      {"one line", "9,1,1,1,1,1700000000000,TRUE", {9}},
  };
  for (const auto& c : cases) {
    // The second member's id 1 is in no expected list, so reading past the first member would
    // show, even for the empty text.
    const pellum::TradeArrays a = pellum::_daily_rows(zip_of({{"day.csv", c.text}, {"other.csv", "1,1,1,1,1,1,true\n"}}));
    EXPECT_EQ(values(a.id), c.ids) << c.name;
    EXPECT_EQ(a.t.size(), c.ids.size()) << c.name;
    EXPECT_EQ(a.side.size(), c.ids.size()) << c.name;
  }
  const pellum::TradeArrays a = pellum::_daily_rows(zip_of({{"x", rows}}));
  EXPECT_EQ(values(a.t), (std::vector<std::int64_t>{1700000000000, 1700000000001}));
  EXPECT_EQ(values(a.p), (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(values(a.q), (std::vector<double>{2.5, 3.0}));
  EXPECT_EQ(values(a.side), (std::vector<std::int8_t>{-1, 1}));
}

// A first time above 10^14 marks the whole file as microseconds. 100000000000000 is not above it,
// so the second row's 100000000000999 stays too; 1709942400999999 becomes 1709942400999, where
// rounding would give 1709942401000.
TEST(DailyRows, TheFirstRowDecidesMicroseconds) {
  struct {
    const char* name;
    std::string text;
    std::vector<std::int64_t> t;
  } cases[] = {
      {"exactly 10^14 stays", "1,1,1,1,1,100000000000000,x\n2,1,1,1,1,100000000000999,x\n",
       {100000000000000, 100000000000999}},
      {"microseconds floored", "1,1,1,1,1,1709942400123456,x\n2,1,1,1,1,1709942400999999,x\n",
       {1709942400123, 1709942400999}},
  };
  for (const auto& c : cases) EXPECT_EQ(values(pellum::_daily_rows(zip_of({{"d", c.text}})).t), c.t) << c.name;
}

TEST(DailyRows, SideIsSellOnlyForTrueInAnyCase) {
  // The third row's closing comma gives an empty seventh field, which counts as present and yields
  // 1 like any text other than "true".
  const pellum::TradeArrays a =
      pellum::_daily_rows(zip_of({{"d", "1,1,1,1,1,1,tRuE\n2,1,1,1,1,1,FALSE\n3,1,1,1,1,1,\n4,1,1,1,1,1,yes\n"}}));
  EXPECT_EQ(values(a.side), (std::vector<std::int8_t>{-1, 1, 1, 1}));
}

TEST(DailyRows, RefusesWhatItCannotRead) {
  std::string big = zip_of({{"d", "1,1,1,1,1,1,true\n"}});
  // The stated uncompressed size, in the local header and in the directory, made 400000001.
  for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
    const std::size_t at = big.find(std::string(sig, 4));
    // ZIP keeps the uncompressed size 22 bytes into a local header and 24 bytes into a directory
    // record.
    const std::size_t field = at + (sig[2] == '\x03' ? 22 : 24);
    const std::uint32_t size = 400000001;
    // Little-endian, as ZIP stores it: 400000001 is 0x17D78401, written as 01 84 D7 17.
    for (int i = 0; i < 4; ++i) big[field + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  }
  struct {
    const char* name;
    std::string raw;
    const char* sentence;  // "" checks only that a ValueError comes
  } cases[] = {
      {"stated size over 400 MB", big, "daily file too big"},
      {"not a zip", "hello", ""},
      {"no member", zip_of({}), ""},
      {"six fields", zip_of({{"d", "1,1,1,1,1,1\n"}}), "Daily file line 1 has fewer than seven fields."},
      {"price not a number", zip_of({{"d", "1,x,1,1,1,1,true\n"}}), "Daily file line 1: 'x' is not a number."},
  };
  for (const auto& c : cases) {
    const std::string said = testing_support::error_of<common::ValueError>([&] { pellum::_daily_rows(c.raw); });
    if (*c.sentence) EXPECT_EQ(said, c.sentence) << c.name;
    else EXPECT_NE(said, "(no error)") << c.name;
  }
}

}  // namespace
