/*
 * Builds the symbol tables, the sector orders and the market list as constants while the program
 * loads. Most tables pair two parallel texts word by word; the Indian ones are derived, with NIFTY
 * feeding INDIAN_SECTOR, which in turn gives SENSEX its sectors. Definitions run from top to
 * bottom, so moving one above a table it reads would make it read an empty one. Code in other
 * source files has no such guarantee and should not read these tables from its own load-time
 * initializers.
 */
#include "screener/tables.hpp"

#include <stdexcept>
#include <unordered_map>

#include "screener/screener.hpp"

namespace screener {

namespace {

// Plain comparisons keep the split independent of the locale, and bytes outside ASCII are never
// taken for blanks.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

Table bank_table(const std::string& symbols) {
  Table out;
  for (auto& s : split_words(symbols)) out.push_back({s, "BANK"});
  return out;
}

// Merges NIFTY with a few extra symbols into one list without repeats. A symbol keeps the place
// where it first appeared, while a later put replaces its sector. The 39 NIFTY rows, five more
// banks, ADANIENT and ULTRACEMCO make 46 entries; BAJFINANCE is already there and adds none.
std::vector<std::pair<std::string, std::string>> indian_sector() {
  std::vector<std::pair<std::string, std::string>> out;
  // Holds positions in out, not pointers, because out moves its elements when it grows.
  std::unordered_map<std::string, std::size_t> at;
  auto put = [&](const std::string& symbol, const std::string& sector) {
    auto [it, fresh] = at.emplace(symbol, out.size());
    if (fresh) {
      out.emplace_back(symbol, sector);
    } else {
      out[it->second].second = sector;
    }
  };
  for (const auto& p : NIFTY) put(p.symbol, p.sector);
  for (const char* s : {"FEDERALBNK", "IDFCFIRSTB", "PNB", "AUBANK", "BANDHANBNK"}) put(s, "BANK");
  put("BAJFINANCE", "FINANCE");
  put("ADANIENT", "INFRA");
  put("ULTRACEMCO", "INFRA");
  return out;
}

Table sensex_table() {
  Table out;
  for (const auto& name : SENSEX_NAMES) {
    // OTHER remains only for a name that INDIAN_SECTOR lacks. It is no word of the SENSEX sector
    // order, so a new name in SENSEX_NAMES needs a sector in NIFTY or in indian_sector as well.
    std::string sector = "OTHER";
    for (const auto& [symbol, s] : INDIAN_SECTOR) {
      if (symbol == name) sector = s;
    }
    out.push_back({name, sector});
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> sector_order() {
  // NIFTY 50 and SENSEX share this one text, so a sector added for one of them shows up in the
  // order of the other.
  const std::string india = "BANK IT ENERGY AUTO PHARMA FMCG METAL TELECOM CONSUMER FINANCE INFRA";
  return {
      {"NIFTY 50", india},
      {"SENSEX", india},
      {"BANKNIFTY", "BANK"},
      {"CRYPTO", "L1 L2 DEFI MEME GAMING ORACLE STORAGE AI"},
      {"FOREX", "MAJOR CROSS EXOTIC"},
      {"METALS", "PRECIOUS GOLDMINE SILVER COPPER ALUMINUM IRON STEEL DIVERSIFIED RAREEARTH ROYALTY SPECIALTY"},
      {"ENERGY", "FUTURES OIL OILFIELD REFINING MIDSTREAM GAS UTILITY"},
      {"GLOBAL", "TECH FINANCE HEALTH CONSUMER MEDIA ENERGY TELECOM AUTO"},
      {"WATCHLIST", "WATCH"},
  };
}

std::vector<std::string> markets_of(const std::vector<std::pair<std::string, std::string>>& order) {
  std::vector<std::string> out;
  for (const auto& [market, _] : order) out.push_back(market);
  return out;
}

}  // namespace

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Blanks at the end of the text leave i equal to start, so they yield no empty word.
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

Table _zip(const std::string& symbols, const std::string& sectors) {
  const auto a = split_words(symbols);
  const auto b = split_words(sectors);
  // The loop below indexes both lists by the size of the first, so unequal sizes must stop here.
  // For the tables built at load, this exception ends the program before main runs. It catches a
  // missing word but not two swapped ones.
  if (a.size() != b.size()) throw std::logic_error("universe and sector lists differ");
  Table out;
  out.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out.push_back({a[i], b[i]});
  return out;
}

// Built in this order at load; later tables read earlier ones.
const Table NIFTY = _zip(
    "HDFCBANK ICICIBANK SBIN KOTAKBANK AXISBANK INDUSINDBK TCS INFY HCLTECH WIPRO TECHM "
    "RELIANCE ONGC NTPC POWERGRID COALINDIA MARUTI M&M TMPV BAJAJ-AUTO EICHERMOT "
    "SUNPHARMA CIPLA DRREDDY DIVISLAB HINDUNILVR ITC NESTLEIND TATACONSUM TATASTEEL HINDALCO JSWSTEEL "
    "BHARTIARTL ASIANPAINT TITAN LT BAJFINANCE BAJAJFINSV ADANIPORTS",
    "BANK BANK BANK BANK BANK BANK IT IT IT IT IT ENERGY ENERGY ENERGY ENERGY ENERGY "
    "AUTO AUTO AUTO AUTO AUTO PHARMA PHARMA PHARMA PHARMA FMCG FMCG FMCG FMCG METAL METAL METAL "
    "TELECOM CONSUMER CONSUMER INFRA FINANCE FINANCE INFRA");
// Each row gets the sector BANK, even BAJFINANCE, which NIFTY and SENSEX file under FINANCE. A
// sector therefore belongs to a table and not to the symbol alone.
const Table BANK = bank_table(
    "HDFCBANK ICICIBANK SBIN KOTAKBANK AXISBANK INDUSINDBK BAJFINANCE FEDERALBNK IDFCFIRSTB PNB AUBANK BANDHANBNK");
const std::vector<std::string> SENSEX_NAMES = split_words(
    "HDFCBANK ICICIBANK SBIN KOTAKBANK AXISBANK INDUSINDBK RELIANCE TCS INFY HCLTECH WIPRO BHARTIARTL "
    "ITC HINDUNILVR MARUTI M&M TMPV LT TATASTEEL NTPC POWERGRID SUNPHARMA ASIANPAINT TITAN BAJFINANCE "
    "BAJAJFINSV ADANIPORTS ADANIENT TECHM ULTRACEMCO");
const std::vector<std::pair<std::string, std::string>> INDIAN_SECTOR = indian_sector();
const Table SENSEX = sensex_table();

// Symbols and sectors pair by position, so a symbol inserted in the middle needs its sector word
// at the same place. Adjacent literals are joined as they stand: without the blank that ends a
// line, its last word would fuse with the first word of the next.
const Table CRYPTO = _zip(
    "BTCUSDT ETHUSDT BNBUSDT SOLUSDT XRPUSDT ADAUSDT DOGEUSDT AVAXUSDT DOTUSDT LINKUSDT LTCUSDT TRXUSDT "
    "ATOMUSDT UNIUSDT ETCUSDT XLMUSDT NEARUSDT APTUSDT FILUSDT ARBUSDT OPUSDT SUIUSDT INJUSDT RENDERUSDT "
    "TIAUSDT SEIUSDT AAVEUSDT SKYUSDT SANDUSDT MANAUSDT AXSUSDT GALAUSDT SUSDT ALGOUSDT VETUSDT ICPUSDT "
    "HBARUSDT TONUSDT PEPEUSDT",
    "L1 L1 L1 L1 L1 L1 MEME L1 L1 ORACLE L1 L1 L1 DEFI L1 L1 L1 L1 STORAGE L2 L2 L1 L1 AI L1 L1 DEFI DEFI "
    "GAMING GAMING GAMING GAMING L1 L1 L1 L1 L1 L1 MEME");
const Table FOREX = _zip(
    "EURUSD GBPUSD USDJPY USDCHF AUDUSD USDCAD NZDUSD EURJPY GBPJPY EURGBP EURAUD EURCHF AUDJPY CADJPY "
    "CHFJPY NZDJPY GBPAUD GBPCAD GBPCHF GBPNZD AUDCAD AUDCHF AUDNZD CADCHF EURCAD EURNZD USDINR USDCNH "
    "USDSGD USDHKD USDMXN USDZAR USDTRY USDSEK USDNOK USDDKK USDPLN USDTHB USDKRW",
    "MAJOR MAJOR MAJOR MAJOR MAJOR MAJOR MAJOR CROSS CROSS CROSS CROSS CROSS CROSS CROSS CROSS CROSS "
    "CROSS CROSS CROSS CROSS CROSS CROSS CROSS CROSS CROSS CROSS EXOTIC EXOTIC EXOTIC EXOTIC EXOTIC "
    "EXOTIC EXOTIC EXOTIC EXOTIC EXOTIC EXOTIC EXOTIC EXOTIC ");
// The twelfth symbol, NEM, takes the twelfth word, GOLDMINE. XCUUSD, FCX and SCCO all carry
// COPPER, yet only the six-letter XCUUSD gets a split label, XCU/USD.
const Table METALS = _zip(
    "XAUUSD XAGUSD XPTUSD XPDUSD XCUUSD XAUEUR XAUGBP XAUAUD XAUJPY XAUCHF XAGEUR NEM FCX AEM KGC AU GFI "
    "HL PAAS WPM RGLD SSRM AA SCCO MP CLF NUE VALE RIO BHP MT TECK STLD CENX ATI CMC MTRN CRS",
    "PRECIOUS PRECIOUS PRECIOUS PRECIOUS COPPER PRECIOUS PRECIOUS PRECIOUS PRECIOUS PRECIOUS PRECIOUS "
    "GOLDMINE COPPER GOLDMINE GOLDMINE GOLDMINE GOLDMINE SILVER SILVER SILVER ROYALTY SILVER ALUMINUM "
    "COPPER RAREEARTH IRON STEEL DIVERSIFIED DIVERSIFIED DIVERSIFIED STEEL DIVERSIFIED STEEL ALUMINUM "
    "STEEL STEEL SPECIALTY SPECIALTY");
const Table ENERGY = _zip(
    "USOIL UKOIL XNGUSD XOM CVX COP SLB EOG OXY MPC PSX VLO KMI WMB OKE HAL BKR DVN FANG APA CTRA TRGP "
    "EQT LNG NEE DUK SO D AEP EXC PCG ED SRE XEL",
    "FUTURES FUTURES FUTURES OIL OIL OIL OILFIELD OIL OIL REFINING REFINING REFINING MIDSTREAM MIDSTREAM "
    "MIDSTREAM OILFIELD OILFIELD OIL OIL OIL OIL MIDSTREAM GAS GAS UTILITY UTILITY UTILITY UTILITY "
    "UTILITY UTILITY UTILITY UTILITY UTILITY UTILITY");
// XOM and CVX are also in ENERGY, where their sector is OIL; here it is ENERGY, because each table
// uses the words of its own sector order.
const Table GLOBAL = _zip(
    "AAPL MSFT GOOGL AMZN NVDA META TSLA BRK.B JPM V UNH JNJ WMT PG MA HD DIS BAC KO PEP NFLX ADBE CRM "
    "ORCL INTC AMD CSCO ABT TMO COST MCD NKE XOM CVX PFE MRK T VZ IBM",
    "TECH TECH TECH TECH TECH TECH AUTO FINANCE FINANCE FINANCE HEALTH HEALTH CONSUMER CONSUMER FINANCE "
    "CONSUMER MEDIA FINANCE CONSUMER CONSUMER MEDIA TECH TECH TECH TECH TECH TECH HEALTH HEALTH CONSUMER "
    "CONSUMER CONSUMER ENERGY ENERGY HEALTH HEALTH TELECOM TELECOM TECH");

// Keyed by the symbol the screener uses, with the names to try instead in listed order. US500 and
// DXY stand in no market table; they serve as benchmarks.
const std::vector<std::pair<std::string, std::vector<std::string>>> MT5_ALTS = {
    {"XAUUSD", {"GOLD"}},
    {"XAGUSD", {"SILVER"}},
    {"USOIL", {"WTI", "XTIUSD", "USOUSD", "CRUDEOIL", "OIL"}},
    {"UKOIL", {"BRENT", "XBRUSD", "UKOUSD"}},
    {"XNGUSD", {"NATGAS", "NGAS", "NG"}},
    {"XCUUSD", {"COPPER", "HG"}},
    {"US500", {"SPX500", "SP500", "US500Cash", "SPX"}},
    {"DXY", {"USDX", "DX", "USDIDX"}},
};

// The first nine entries of SECTOR_ORDER fix MARKETS; "INDIA SECTORS" joins both last,
// at the end of SECTOR_ORDER and at the front of MARKETS.
const std::vector<std::pair<std::string, std::string>> SECTOR_ORDER = [] {
  auto order = sector_order();
  order.emplace_back("INDIA SECTORS", "");
  return order;
}();
const std::vector<std::string> MARKETS = [] {
  // Starts from sector_order() and not from SECTOR_ORDER, which already ends with INDIA SECTORS
  // and would bring that name in twice.
  auto markets = markets_of(sector_order());
  markets.insert(markets.begin(), "INDIA SECTORS");
  return markets;
}();

// The order has an effect beyond display: a stock found in several indices takes the first of them
// as its main sector. RELIANCE falls under NIFTY ENERGY because that index stands before NIFTY OIL
// & GAS.
const std::vector<std::string> INDIA_SECTORS = {
    "NIFTY BANK",   "NIFTY IT",       "NIFTY AUTO",  "NIFTY PHARMA",
    "NIFTY FMCG",   "NIFTY METAL",    "NIFTY ENERGY", "NIFTY REALTY",
    "NIFTY PSU BANK", "NIFTY MEDIA",  "NIFTY FINANCIAL SERVICES", "NIFTY OIL & GAS",
};
// Names and order must match INDIA_SECTORS entry by entry. A symbol may stand in several lists, as
// SBIN does in three.
const std::vector<std::pair<std::string, std::string>> INDIA_SECTOR_FALLBACK = {
    {"NIFTY BANK", "HDFCBANK ICICIBANK SBIN KOTAKBANK AXISBANK INDUSINDBK BANKBARODA PNB FEDERALBNK IDFCFIRSTB AUBANK CANBK"},
    {"NIFTY IT", "TCS INFY HCLTECH WIPRO TECHM LTIM PERSISTENT COFORGE MPHASIS OFSS"},
    {"NIFTY AUTO", "MARUTI M&M TMPV BAJAJ-AUTO EICHERMOT HEROMOTOCO TVSMOTOR ASHOKLEY BOSCHLTD MOTHERSON"},
    {"NIFTY PHARMA", "SUNPHARMA CIPLA DRREDDY DIVISLAB LUPIN AUROPHARMA TORNTPHARM ZYDUSLIFE ALKEM GLENMARK"},
    {"NIFTY FMCG", "HINDUNILVR ITC NESTLEIND TATACONSUM BRITANNIA DABUR GODREJCP MARICO COLPAL UBL"},
    {"NIFTY METAL", "TATASTEEL HINDALCO JSWSTEEL VEDL SAIL NMDC JINDALSTEL NATIONALUM HINDZINC APLAPOLLO"},
    {"NIFTY ENERGY", "RELIANCE ONGC NTPC POWERGRID COALINDIA BPCL IOC TATAPOWER ADANIGREEN GAIL"},
    {"NIFTY REALTY", "DLF GODREJPROP LODHA OBEROIRLTY PHOENIXLTD PRESTIGE BRIGADE SOBHA"},
    {"NIFTY PSU BANK", "SBIN BANKBARODA PNB CANBK UNIONBANK INDIANB BANKINDIA MAHABANK"},
    {"NIFTY MEDIA", "ZEEL SUNTV PVRINOX NETWORK18 NAZARA"},
    {"NIFTY FINANCIAL SERVICES",
     "HDFCBANK ICICIBANK SBIN BAJFINANCE KOTAKBANK AXISBANK BAJAJFINSV SHRIRAMFIN HDFCLIFE SBILIFE CHOLAFIN PFC RECLTD"},
    {"NIFTY OIL & GAS", "RELIANCE ONGC IOC BPCL GAIL HINDPETRO OIL PETRONET IGL"},
};


}  // namespace screener
