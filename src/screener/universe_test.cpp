/*
 * Tests symbol records through their JSON text, then the universes built from fixed markets, India
 * index lists and watchlists. Comparing whole JSON strings pins the member order and the absence
 * of optional members along with the values. Expected sizes and positions follow the constant
 * tables, so a change there has to be repeated here.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "screener/screener.hpp"
#include "testing/sentences.hpp"

namespace screener {
namespace {

using detail::_spec;

std::string dump(const SymbolSpec& s) { return spec_json(s).dump(); }

// Each case fixes one rule of the label. The same EURUSD is split under MAJOR and left whole under
// WATCH, and FCX stays whole under COPPER because it has three letters. EURUS1 has the right
// length but contains a digit, and SUSDT loses only its last four characters, leaving S/USDT.
TEST(Spec, KeysLabelsAndAlternatives) {
  struct {
    SymbolSpec spec;
    const char* want;
  } cases[] = {
      {_spec("indian", "RELIANCE", "ENERGY", "NSE"),
       R"({"key":"NSE:RELIANCE","provider":"indian","symbol":"RELIANCE","exchange":"NSE","sector":"ENERGY","label":"RELIANCE","alts":[]})"},
      {_spec("binance", "BTCUSDT", "L1"),
       R"({"key":"BINANCE:BTCUSDT","provider":"binance","symbol":"BTCUSDT","exchange":"","sector":"L1","label":"BTC/USDT","alts":[]})"},
      {_spec("binance", "SUSDT", "INDEX"),
       R"({"key":"BINANCE:SUSDT","provider":"binance","symbol":"SUSDT","exchange":"","sector":"INDEX","label":"S/USDT","alts":[]})"},
      {_spec("mt5", "EURUSD", "MAJOR"),
       R"({"key":"MT5:EURUSD","provider":"mt5","symbol":"EURUSD","exchange":"","sector":"MAJOR","label":"EUR/USD","alts":[]})"},
      {_spec("mt5", "EURUSD", "WATCH"),
       R"({"key":"MT5:EURUSD","provider":"mt5","symbol":"EURUSD","exchange":"","sector":"WATCH","label":"EURUSD","alts":[]})"},
      {_spec("mt5", "XAUUSD", "PRECIOUS"),
       R"({"key":"MT5:XAUUSD","provider":"mt5","symbol":"XAUUSD","exchange":"","sector":"PRECIOUS","label":"XAU/USD","alts":["GOLD"]})"},
      {_spec("mt5", "XAUUSD", "INDEX"),
       R"({"key":"MT5:XAUUSD","provider":"mt5","symbol":"XAUUSD","exchange":"","sector":"INDEX","label":"XAUUSD","alts":["GOLD"]})"},
      {_spec("mt5", "USOIL", "FUTURES"),
       R"({"key":"MT5:USOIL","provider":"mt5","symbol":"USOIL","exchange":"","sector":"FUTURES","label":"USOIL","alts":["WTI","XTIUSD","USOUSD","CRUDEOIL","OIL"]})"},
      {_spec("mt5", "US500", "INDEX"),
       R"({"key":"MT5:US500","provider":"mt5","symbol":"US500","exchange":"","sector":"INDEX","label":"US500","alts":["SPX500","SP500","US500Cash","SPX"]})"},
      {_spec("mt5", "BRK.B", "FINANCE"),
       R"({"key":"MT5:BRK.B","provider":"mt5","symbol":"BRK.B","exchange":"","sector":"FINANCE","label":"BRK.B","alts":[]})"},
      {_spec("mt5", "FCX", "COPPER"),
       R"({"key":"MT5:FCX","provider":"mt5","symbol":"FCX","exchange":"","sector":"COPPER","label":"FCX","alts":[]})"},
      {_spec("mt5", "EURUS1", "MAJOR"),
       R"({"key":"MT5:EURUS1","provider":"mt5","symbol":"EURUS1","exchange":"","sector":"MAJOR","label":"EURUS1","alts":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.spec), c.want);
}

// The result refers into u. With a temporary universe, as in find(universe("SENSEX"),
// "RELIANCE").key, it may be used only within that same expression.
const SymbolSpec& find(const Universe& u, const std::string& symbol) {
  for (const auto& s : u.specs) {
    if (s.symbol == symbol) return s;
  }
  throw std::runtime_error("no " + symbol);
}

TEST(Universe, FixedMarkets) {
  struct {
    const char* market;
    std::size_t size;
    const char* first_key;
    const char* benchmark;
  } cases[] = {{"NIFTY 50", 39, "NSE:HDFCBANK", R"({"key":"NSE:NIFTY","provider":"indian","symbol":"NIFTY","exchange":"NSE","sector":"INDEX","label":"NIFTY","alts":[]})"},
               {"SENSEX", 30, "BSE:HDFCBANK", R"({"key":"BSE:SENSEX","provider":"indian","symbol":"SENSEX","exchange":"BSE","sector":"INDEX","label":"SENSEX","alts":[]})"},
               {"BANKNIFTY", 12, "NSE:HDFCBANK", R"({"key":"NSE:BANKNIFTY","provider":"indian","symbol":"BANKNIFTY","exchange":"NSE","sector":"INDEX","label":"BANKNIFTY","alts":[]})"},
               {"CRYPTO", 39, "BINANCE:BTCUSDT", R"({"key":"BINANCE:BTCUSDT","provider":"binance","symbol":"BTCUSDT","exchange":"","sector":"INDEX","label":"BTC/USDT","alts":[]})"},
               {"FOREX", 39, "MT5:EURUSD", R"({"key":"MT5:DXY","provider":"mt5","symbol":"DXY","exchange":"","sector":"INDEX","label":"DXY","alts":["USDX","DX","USDIDX"]})"},
               {"METALS", 38, "MT5:XAUUSD", R"({"key":"MT5:XAUUSD","provider":"mt5","symbol":"XAUUSD","exchange":"","sector":"INDEX","label":"XAUUSD","alts":["GOLD"]})"},
               {"ENERGY", 34, "MT5:USOIL", R"({"key":"MT5:USOIL","provider":"mt5","symbol":"USOIL","exchange":"","sector":"INDEX","label":"USOIL","alts":["WTI","XTIUSD","USOUSD","CRUDEOIL","OIL"]})"},
               {"GLOBAL", 39, "MT5:AAPL", R"({"key":"MT5:US500","provider":"mt5","symbol":"US500","exchange":"","sector":"INDEX","label":"US500","alts":["SPX500","SP500","US500Cash","SPX"]})"}};
  for (const auto& c : cases) {
    // A filled watchlist is passed on purpose: the sizes and first keys below would differ if a
    // fixed market read it.
    const Universe u = universe(c.market, "NSE:IGNORED");
    // Stops the test on a wrong size, since front() on an empty list would be undefined.
    ASSERT_EQ(u.specs.size(), c.size) << c.market;
    EXPECT_EQ(u.specs.front().key, c.first_key) << c.market;
    EXPECT_EQ(dump(u.benchmark), c.benchmark) << c.market;
    // The sector list belongs to INDIA SECTORS alone; records of the other markets leave it unset.
    for (const auto& s : u.specs) EXPECT_FALSE(s.sectors) << c.market;
  }
  EXPECT_EQ(dump(universe("NIFTY 50").specs.front()),
            R"({"key":"NSE:HDFCBANK","provider":"indian","symbol":"HDFCBANK","exchange":"NSE","sector":"BANK","label":"HDFCBANK","alts":[]})");
  // SENSEX symbols carry BSE, so RELIANCE has another key here than in NIFTY 50.
  EXPECT_EQ(find(universe("SENSEX"), "RELIANCE").key, "BSE:RELIANCE");
  for (const auto& s : universe("BANKNIFTY").specs) EXPECT_EQ(s.sector, "BANK");
  EXPECT_EQ(find(universe("FOREX"), "EURUSD").label, "EUR/USD");
  const Universe metals = universe("METALS");
  EXPECT_EQ(find(metals, "XAUUSD").label, "XAU/USD");
  EXPECT_EQ(find(metals, "XAUUSD").alts, std::vector<std::string>{"GOLD"});
  EXPECT_EQ(find(metals, "NEM").label, "NEM");
  // XCUUSD and SCCO share the sector COPPER; six letters give the first a split label, four
  // letters leave the second whole.
  EXPECT_EQ(find(metals, "XCUUSD").label, "XCU/USD");
  EXPECT_EQ(find(metals, "SCCO").label, "SCCO");
  EXPECT_EQ(find(universe("ENERGY"), "XNGUSD").label, "XNG/USD");
  // None of the sectors in GLOBAL is one that splits a label, so even a six-letter symbol would
  // stay whole there.
  for (const auto& s : universe("GLOBAL").specs) EXPECT_EQ(s.label, s.symbol);
}

// Relies on sector_members() giving the built-in lists in this test run; other lists would change
// the counts and positions checked below.
TEST(Universe, IndiaSectorsOnTheBuiltInLists) {
  const Universe u = universe("INDIA SECTORS", "NSE:IGNORED");
  // The 115 memberships of the built-in lists collapse to 101 records, one for each distinct
  // symbol.
  ASSERT_EQ(u.specs.size(), 101u);
  // NIFTY BANK is the first index, so its twelve members are all new and take the first twelve
  // places.
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(u.specs[i].sector, "NIFTY BANK");
  EXPECT_EQ(u.specs.front().key, "NSE:HDFCBANK");
  using L = std::vector<std::string>;
  EXPECT_EQ(find(u, "HDFCBANK").sectors, (L{"NIFTY BANK", "NIFTY FINANCIAL SERVICES"}));
  EXPECT_EQ(find(u, "SBIN").sectors, (L{"NIFTY BANK", "NIFTY PSU BANK", "NIFTY FINANCIAL SERVICES"}));
  // NIFTY ENERGY precedes NIFTY OIL & GAS, so it becomes the main sector, and the next check finds
  // both in the list.
  EXPECT_EQ(find(u, "RELIANCE").sector, "NIFTY ENERGY");
  EXPECT_EQ(find(u, "RELIANCE").sectors, (L{"NIFTY ENERGY", "NIFTY OIL & GAS"}));
  L last;
  // RECLTD closes the financial list. Of the nine oil and gas names, the first five were already
  // placed by NIFTY ENERGY, so only the last four follow it.
  for (std::size_t i = 96; i < 101; ++i) last.push_back(u.specs[i].symbol);
  EXPECT_EQ(last, (L{"RECLTD", "HINDPETRO", "OIL", "PETRONET", "IGL"}));
  for (const auto& s : u.specs) {
    EXPECT_EQ(s.exchange, "NSE");
    // Must hold before the next line reads through the optional.
    ASSERT_TRUE(s.sectors);
    EXPECT_EQ(s.sectors->front(), s.sector);
  }
  EXPECT_EQ(u.benchmark.key, "NSE:NIFTY");
  EXPECT_EQ(spec_json(find(u, "HDFCBANK")).dump(),
            R"({"key":"NSE:HDFCBANK","provider":"indian","symbol":"HDFCBANK","exchange":"NSE","sector":"NIFTY BANK","label":"HDFCBANK","alts":[],"sectors":["NIFTY BANK","NIFTY FINANCIAL SERVICES"]})");
}

TEST(Universe, IndiaSectorsOfLoadedLists) {
  // Covers three cases at once: a symbol repeated within a list, a symbol shared by two lists, and
  // a list whose name is no India index.
  const Members lists = {{"NIFTY IT", {"TCS", "TCS", "X"}}, {"NIFTY BANK", {"X"}}, {"ELSEWHERE", {"Y"}}};
  const Universe u = detail::india_universe(lists);
  // X and TCS remain; Y is dropped because ELSEWHERE does not appear in INDIA_SECTORS.
  ASSERT_EQ(u.specs.size(), 2u);
  // INDIA_SECTORS order decides: NIFTY BANK comes before NIFTY IT.
  EXPECT_EQ(u.specs[0].symbol, "X");
  EXPECT_EQ(u.specs[0].sectors, (std::vector<std::string>{"NIFTY BANK", "NIFTY IT"}));
  // TCS stands twice in its list, so the index is recorded twice, although there is just one
  // record.
  EXPECT_EQ(u.specs[1].sectors, (std::vector<std::string>{"NIFTY IT", "NIFTY IT"}));
  EXPECT_EQ(u.specs[1].sector, "NIFTY IT");
}

TEST(Universe, WatchlistAndUnknownMarkets) {
  const std::string empty =
      "The watchlist is empty. Add symbols in Settings, e.g. NSE:RELIANCE, BINANCE:BTCUSDT, MT5:EURUSD";
  // Three ways to end with no symbols: no text at all, pieces that are blank after stripping, and
  // an item with nothing after its colon.
  for (const char* w : {"", " , \n", ":"}) {
    try {
      universe("WATCHLIST", w);
      // Reached only when universe() did not throw; FAIL then also leaves the test.
      FAIL() << "no error for '" << w << "'";
    } catch (const common::ValueError& e) {
      EXPECT_EQ(e.what(), empty);
    }
  }
  // A name that is none of the markets reads the watchlist, and there is none.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([] { universe("nifty 50"); }, empty));
  // The first item's provider picks the benchmark. An MT5 item followed by NSE:TCS therefore gives
  // US500, and bse:tcs gives NSE:NIFTY because both Indian exchanges share one provider.
  struct {
    const char* market;
    const char* watchlist;
    const char* benchmark;
  } cases[] = {{"nifty 50", "NSE:RELIANCE", "NSE:NIFTY"},
               {"WATCHLIST", "BTCUSDT, NSE:TCS", "BINANCE:BTCUSDT"},
               {"WATCHLIST", "MT5:EURUSD, NSE:TCS", "MT5:US500"},
               {"ELSEWHERE", "bse:tcs", "NSE:NIFTY"}};
  for (const auto& c : cases) {
    const Universe u = universe(c.market, c.watchlist);
    EXPECT_EQ(u.benchmark.key, c.benchmark) << c.watchlist;
    EXPECT_EQ(u.benchmark.sector, "INDEX");
  }
  // One record and not 39 proves that the lower-case name read the watchlist instead of the NIFTY
  // table.
  EXPECT_EQ(universe("nifty 50", "NSE:RELIANCE").specs.size(), 1u);
}

}  // namespace
}  // namespace screener
