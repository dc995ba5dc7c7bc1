/*
 * Checks the constant tables against each other: market names against sector orders, table rows
 * against the sectors listed for their market, and the India index lists against INDIA_SECTORS.
 * Sizes are written out as numbers, so adding or removing a symbol means changing the count here
 * too.
 */
#include "screener/tables.hpp"

#include <map>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "screener/screener.hpp"

namespace screener {
namespace {

// The result refers to the text inside SECTOR_ORDER, which lasts as long as the program, so
// callers may keep the reference.
const std::string& order_of(const std::string& market) {
  for (const auto& [m, text] : SECTOR_ORDER) {
    if (m == market) return text;
  }
  throw std::runtime_error("no sector order for " + market);
}

TEST(Tables, MarketsAndSectorOrder) {
  const std::vector<std::string> want = {"INDIA SECTORS", "NIFTY 50", "SENSEX", "BANKNIFTY", "CRYPTO",
                                         "FOREX",         "METALS",   "ENERGY", "GLOBAL",    "WATCHLIST"};
  EXPECT_EQ(MARKETS, want);
  ASSERT_EQ(SECTOR_ORDER.size(), 10u);
  EXPECT_EQ(SECTOR_ORDER.back().first, "INDIA SECTORS");
  EXPECT_EQ(SECTOR_ORDER.back().second, "");
  // The shift by one follows from INDIA SECTORS standing first in want but last in SECTOR_ORDER;
  // the bound leaves that last entry out.
  for (std::size_t i = 0; i + 1 < SECTOR_ORDER.size(); ++i) EXPECT_EQ(SECTOR_ORDER[i].first, want[i + 1]);
  EXPECT_EQ(order_of("SENSEX"), order_of("NIFTY 50"));
}

// Every table uses exactly the sectors of its market's display order, holds each symbol
// once and has its documented size, so the table texts always pair up.
TEST(Tables, TablesMatchTheirSectorOrders) {
  struct {
    const char* market;
    const Table& table;
    std::size_t size;
  } cases[] = {{"NIFTY 50", NIFTY, 39}, {"BANKNIFTY", BANK, 12}, {"SENSEX", SENSEX, 30}, {"CRYPTO", CRYPTO, 39},
               {"FOREX", FOREX, 39},    {"METALS", METALS, 38}, {"ENERGY", ENERGY, 34}, {"GLOBAL", GLOBAL, 39}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.table.size(), c.size) << c.market;
    const auto words = split_words(order_of(c.market));
    // Comparing used with listed as sets works both ways: a sector missing from the display order
    // fails, and so does a listed sector that no row uses.
    std::set<std::string> listed(words.begin(), words.end()), used, symbols;
    for (const auto& p : c.table) {
      used.insert(p.sector);
      EXPECT_TRUE(symbols.insert(p.symbol).second) << c.market << " repeats " << p.symbol;
    }
    // NIFTY 50 and SENSEX share one order; each uses all of it.
    EXPECT_EQ(used, listed) << c.market;
  }
}

TEST(Tables, SensexTakesItsSectorsFromTheIndianMap) {
  // 39 rows from NIFTY, five added banks, ADANIENT and ULTRACEMCO.
  EXPECT_EQ(INDIAN_SECTOR.size(), 46u);
  auto sector_in = [](const Table& t, const std::string& symbol) {
    for (const auto& p : t) {
      if (p.symbol == symbol) return p.sector;
    }
    return std::string("absent");
  };
  EXPECT_EQ(sector_in(NIFTY, "BAJFINANCE"), "FINANCE");
  EXPECT_EQ(sector_in(SENSEX, "BAJFINANCE"), "FINANCE");
  // BANK does not consult the Indian map, so the same symbol has another sector here.
  EXPECT_EQ(sector_in(BANK, "BAJFINANCE"), "BANK");
  EXPECT_EQ(sector_in(SENSEX, "ADANIENT"), "INFRA");
  EXPECT_EQ(sector_in(SENSEX, "ULTRACEMCO"), "INFRA");
  EXPECT_EQ(sector_in(NIFTY, "ADANIENT"), "absent");
  // These positions show that SENSEX keeps the order of SENSEX_NAMES and not that of the map,
  // where TECHM comes long before ADANIPORTS.
  EXPECT_EQ(SENSEX[26].symbol, "ADANIPORTS");
  EXPECT_EQ(SENSEX[27].symbol, "ADANIENT");
  EXPECT_EQ(SENSEX[28].symbol, "TECHM");
  EXPECT_EQ(SENSEX[28].sector, "IT");
  EXPECT_EQ(SENSEX[29].symbol, "ULTRACEMCO");
  EXPECT_EQ(sector_in(ENERGY, "XOM"), "OIL");
  EXPECT_EQ(sector_in(GLOBAL, "XOM"), "ENERGY");
}

TEST(Tables, ZipPairsWordsOrRefuses) {
  EXPECT_TRUE(_zip("", "").empty());
  // Texts of blanks alone hold no words, so both sides count zero and agree.
  EXPECT_TRUE(_zip("  \t ", " \n").empty());
  const Table t = _zip(" A  B ", "X Y ");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].symbol, "B");
  EXPECT_EQ(t[1].sector, "Y");
  try {
    _zip("A B", "X");
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "universe and sector lists differ");
  }
}

TEST(Tables, IndiaSectorFallback) {
  ASSERT_EQ(INDIA_SECTOR_FALLBACK.size(), 12u);
  std::size_t memberships = 0;
  std::map<std::string, std::vector<std::string>> where;
  for (std::size_t i = 0; i < INDIA_SECTOR_FALLBACK.size(); ++i) {
    EXPECT_EQ(INDIA_SECTOR_FALLBACK[i].first, INDIA_SECTORS[i]);
    for (const auto& s : split_words(INDIA_SECTOR_FALLBACK[i].second)) {
      ++memberships;
      where[s].push_back(INDIA_SECTORS[i]);
    }
  }
  // The three counts fit together: 115 memberships less 101 distinct symbols leave 14 repeats.
  // Twelve of the 13 shared symbols stand in two lists and SBIN stands in three, which gives 12 +
  // 2.
  EXPECT_EQ(memberships, 115u);
  EXPECT_EQ(where.size(), 101u);
  std::size_t shared = 0;
  // The comparison adds 1 for a symbol with more than one index and 0 otherwise.
  for (const auto& [_, idx] : where) shared += idx.size() > 1;
  EXPECT_EQ(shared, 13u);
  EXPECT_EQ(where["SBIN"], (std::vector<std::string>{"NIFTY BANK", "NIFTY PSU BANK", "NIFTY FINANCIAL SERVICES"}));
  for (const char* s : {"RELIANCE", "ONGC", "BPCL", "IOC", "GAIL"}) {
    EXPECT_EQ(where[s], (std::vector<std::string>{"NIFTY ENERGY", "NIFTY OIL & GAS"})) << s;
  }
}

TEST(Tables, BrokerAlternativeNames) {
  std::vector<std::string> named;
  for (const auto& [symbol, alts] : MT5_ALTS) named.push_back(symbol);
  EXPECT_EQ(named, (std::vector<std::string>{"XAUUSD", "XAGUSD", "USOIL", "UKOIL", "XNGUSD", "XCUUSD", "US500", "DXY"}));
}

}  // namespace
}  // namespace screener
