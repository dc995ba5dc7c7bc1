/*
 * Tests the stored body of a one-minute snapshot in both directions: the text that is written, the
 * zlib bytes around it, and the snapshot that comes back. The first tests pin literal texts and
 * error sentences for small snapshots, mostly built from one_strike or parsed JSON. The PackText
 * tests then hold the direct writer against reference_text, which builds the same record as a JSON
 * tree, and the direct reader against from_json over the parsed text. The varied_snapshots list
 * feeds both comparisons, and expect_same decides when two snapshots are equal.
 */
#include "option_data/snapshot/pack.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "option_data/snapshot/aggregate.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/test_fixtures.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;

// Declared ahead of its definition because tests above that point already build bodies by hand.
std::string compressed(const std::string& text);

// Works only for texts up to 1 MiB. The buffer is allocated at that size up front, and a longer
// text fails the check with Z_BUF_ERROR.
std::string inflated(const std::string& blob) {
  std::string out(1 << 20, '\0');
  // uncompress reads this as the room available and overwrites it with the number of bytes
  // produced, which is why the string is resized to it afterwards.
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(blob.data()),
                       static_cast<uLong>(blob.size())),
            Z_OK);
  out.resize(size);
  return out;
}

// The smallest snapshot that can be packed: both sides are present, though empty, since a missing
// side is refused. It also sets keys the body does not store, such as expiries, ceSid and
// fallback, and the opposite of the marks _unpack gives, so tests can see these dropped or
// replaced.
ChainSnapshot one_strike() {
  ChainSnapshot s = from_json(Json{{"symbol", "NIFTY"}, {"exchange", "NSE"}, {"expiry", "2025-01-09"},
                                   {"expiries", {"2025-01-09"}}, {"ts", 1736134559.5}, {"spot", 24210.0},
                                   {"lot", 75}, {"mock", true}, {"strikes", {24200.0}}, {"ceSid", {"1"}},
                                   {"ce", Json::object()}, {"pe", Json::object()}, {"oiFeedUnit", "contracts"},
                                   {"ivSolved", false}, {"fallback", "Dhan: down"}});
  return s;
}

TEST(Pack, RoundsEachColumnToItsPlaces) {
  ChainSnapshot s = one_strike();
  s.ce.ltp = {101.255};
  s.ce.iv = {0.123456789};
  s.ce.bdelta = Column{0.1234449};
  s.ce.bvega = Column{12.3456};
  s.ce.volume = {2.5};
  s.ce.oi = {1234.4};
  s.ce.prevOi = {NULL_VALUE};
  s.ce.bid = {2.675};
  s.ce.ask = {0.125};
  s.ce.prevClose = {0.375};
  // The put side gets no bdelta or bvega, so the expected text leaves those two columns out, while
  // a column that is present but holds a null is written as [null].
  s.pe.ltp = s.pe.oi = s.pe.prevOi = s.pe.iv = s.pe.bid = s.pe.ask = s.pe.prevClose = {NULL_VALUE};
  s.pe.volume = {3.5};
  const std::string blob = _pack(s);
  ASSERT_GE(blob.size(), 2u);
  // These two bytes are the zlib header for a 32 KiB window at the default compression class,
  // which level 6 belongs to. A level from another class changes the second byte.
  EXPECT_EQ(static_cast<unsigned char>(blob[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(blob[1]), 0x9C);
  EXPECT_EQ(inflated(blob),
            R"({"symbol":"NIFTY","exchange":"NSE","expiry":"2025-01-09","ts":1736134559.5,"spot":24210.0,)"
            R"("spotPrev":null,"fwd":null,"T":null,"lot":75,"lotSource":null,"source":null,"band":null,)"
            R"("strikes":[24200.0],"ce":{"ltp":[101.25],"oi":[1234],"prevOi":[null],"volume":[2],)"
            R"("iv":[0.12346],"bid":[2.67],"ask":[0.12],"prevClose":[0.38],"bdelta":[0.1234],"bvega":[12.346]},)"
            R"("pe":{"ltp":[null],"oi":[null],"prevOi":[null],"volume":[4],"iv":[null],"bid":[null],)"
            R"("ask":[null],"prevClose":[null]},"agg":null})");
}

TEST(Pack, UnpackMarksStoredMinutes) {
  ChainSnapshot s = one_strike();
  s.spotPrev = NULL_VALUE;
  // The seventh total comes back below with all twelve decimals: totals are not cut to places the
  // way columns are.
  s.agg = Agg{150.0, 1.0, 20.0, 0.0, 3.0, 4.0, 0.123456789012, 24200.0, 81};
  s.ce.oi = {7};
  // Bit i of whole_columns belongs to column i in the body's order, ltp first, so bit 1 marks oi.
  s.ce.whole_columns = 1U << 1;
  const ChainSnapshot back = _unpack(_pack(s));
  const Json j = to_json(back);
  const std::vector<std::string> keys = testing_support::keys_of(j);
  // The sixteen stored keys come first, in body order, and the two marks that _unpack adds follow
  // at the end.
  EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "exchange", "expiry", "ts", "spot", "spotPrev", "fwd", "T",
                                            "lot", "lotSource", "source", "band", "strikes", "ce", "pe", "agg",
                                            "ivSolved", "mock"}));
  EXPECT_TRUE(j["lotSource"].is_null() && j["source"].is_null() && j["band"].is_null());
  // A null key keeps its place in the record form, yet has() reports it as absent, so both facts
  // are checked.
  EXPECT_FALSE(back.has(Key::source) || back.has(Key::band) || back.has(Key::lotSource));
  EXPECT_EQ(j["mock"], false);
  EXPECT_EQ(j["ivSolved"], true);
  EXPECT_TRUE(j["spotPrev"].is_null());
  EXPECT_EQ(j["ts"], 1736134559.5);
  EXPECT_EQ(j["ce"]["oi"], Json({7}));
  EXPECT_EQ(j["agg"]["pcr"], 0.123456789012);
  // one_strike set all four of these, but they are not among the stored keys, so a round trip
  // loses them.
  EXPECT_FALSE(back.expiries || back.ceSid || back.oiFeedUnit || back.fallback);
  EXPECT_FALSE(back.ce.bdelta.has_value());
}

// An integer element of a rounded column stays an integer beside the fractions; a body
// stored before, with such elements as floats, reads as it did.
TEST(Pack, IntegersAmongFractionsStayIntegers) {
  const ChainSnapshot s = from_json(common::parse(
      R"({"ts":1,"strikes":[1.0,2.0,3.0,4.0],"ce":{"ask":[1.005,2,3,4],"iv":[0.123456789,1,null,-2]},)"
      R"("pe":{"ltp":[2.675,7,0.125,8]}})"));
  const std::string text = inflated(_pack(s));
  // 1.005 lies just below the tie as a double and rounds to 1.0. It keeps its decimal point
  // because it came in as a fraction, while 2, 3 and 4 came in as integers. The bid column was not
  // given and is stored as one null per strike.
  EXPECT_NE(text.find(R"("iv":[0.12346,1,null,-2],"bid":[null,null,null,null],"ask":[1.0,2,3,4])"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("pe":{"ltp":[2.67,7,0.12,8],)"), std::string::npos) << text;
  // Read back and stored again, the body is the same.
  EXPECT_EQ(inflated(_pack(_unpack(_pack(s)))), text);

  const std::string before = R"({"ts":1,"strikes":[1.0,2.0],"ce":{"ask":[1.0,2.0]},"pe":{"ask":[1.5,2.0]}})";
  const ChainSnapshot old = _unpack(compressed(before));
  EXPECT_EQ(old.ce.ask, (Column{1.0, 2.0}));
  EXPECT_EQ(old.pe.ask, (Column{1.5, 2.0}));
  // Whether an element is written as 2 or 2.0 follows how it was spelled in the text it was read
  // from, not its value. Deciding by value would turn these floats into integers when an old body
  // is stored again.
  EXPECT_NE(inflated(_pack(old)).find(R"("ask":[1.0,2.0])"), std::string::npos);
}

// A stored minute read back keeps every element's kind in its record form: an integer
// among fractions stays an integer, also in a body from another writer.
TEST(Pack, RecordFormKeepsIntegersAmongFractions) {
  const ChainSnapshot s = from_json(common::parse(
      R"({"ts":1,"strikes":[1.0,2.0,3.0,4.0],"ce":{"ask":[1.005,2,3,4],"bdelta":[0.5,1,-1,0.25]},)"
      R"("pe":{"bid":[1.5,2,null,3],"bvega":[2,1.25,null,3]}})"));
  const Json back = to_json(_unpack(_pack(s)));
  // The dumped text is compared because it shows 1.0 and 1 apart, which a comparison by value
  // could miss.
  EXPECT_EQ(common::dump(back["ce"]["ask"], common::compact_text()), "[1.0,2,3,4]");
  EXPECT_EQ(common::dump(back["ce"]["bdelta"], common::compact_text()), "[0.5,1,-1,0.25]");
  EXPECT_EQ(common::dump(back["pe"]["bid"], common::compact_text()), "[1.5,2,null,3]");
  EXPECT_EQ(common::dump(back["pe"]["bvega"], common::compact_text()), "[2,1.25,null,3]");

  // This body leaves out most columns and mixes both spellings within one column, so the kind of
  // each element has to be taken from the text. The put ltp covers a column made of integers
  // alone.
  const ChainSnapshot other = _unpack(compressed(
      R"({"ts":1,"strikes":[1.0,2.0,3.0,4.0],"ce":{"ltp":[1,1.5,2,2.25],"bid":[1.0,2,3.5,4]},"pe":{"ltp":[2,3,4,5]}})"));
  const Json j = to_json(other);
  EXPECT_EQ(common::dump(j["ce"]["ltp"], common::compact_text()), "[1,1.5,2,2.25]");
  EXPECT_EQ(common::dump(j["ce"]["bid"], common::compact_text()), "[1.0,2,3.5,4]");
  EXPECT_EQ(common::dump(j["pe"]["ltp"], common::compact_text()), "[2,3,4,5]");
}

// Every stored key comes back, a null one as null in its place, however the body was
// written; readers still take a null key as absent.
TEST(Pack, StoredNullKeysComeBackAsNull) {
  const ChainSnapshot s = from_json(common::parse(
      R"({"symbol":"NIFTY","exchange":"NSE","expiry":"2025-01-09","ts":1736134559,"spot":24210.5,"lot":75,)"
      R"("lotSource":"Dhan","strikes":[24200.0,24250.0],"ce":{"ltp":[1.005,2],"oi":[100,7]},"pe":{"ltp":[0.5,null]}})"));
  // Columns the input lacks come back as nulls, one per strike, but bdelta and bvega stay out
  // entirely.
  EXPECT_EQ(common::dump(to_json(_unpack(_pack(s))), common::compact_text()),
            R"({"symbol":"NIFTY","exchange":"NSE","expiry":"2025-01-09","ts":1736134559,"spot":24210.5,)"
            R"("spotPrev":null,"fwd":null,"T":null,"lot":75,"lotSource":"Dhan","source":null,"band":null,)"
            R"("strikes":[24200.0,24250.0],)"
            R"("ce":{"ltp":[1.0,2],"oi":[100,7],"prevOi":[null,null],"volume":[null,null],"iv":[null,null],)"
            R"("bid":[null,null],"ask":[null,null],"prevClose":[null,null]},)"
            R"("pe":{"ltp":[0.5,null],"oi":[null,null],"prevOi":[null,null],"volume":[null,null],"iv":[null,null],)"
            R"("bid":[null,null],"ask":[null,null],"prevClose":[null,null]},"agg":null,"ivSolved":true,"mock":false})");

  const std::string other =
      R"({"symbol":"NIFTY","exchange":"NSE","expiry":"2025-01-09","ts":1,"spot":24000,"spotPrev":null,"fwd":null,)"
      R"("T":null,"lot":75,"lotSource":null,"source":null,"band":null,"strikes":[24000,24050],)"
      R"("ce":{"ltp":[1,1.5],"oi":[1,2],"prevOi":[1,2],"volume":[1,2],"iv":[0.1,0.2],"bid":[1,2],"ask":[1,2],)"
      R"("prevClose":[1,2]},"pe":{"ltp":[1,1.5],"oi":[1,2],"prevOi":[1,2],"volume":[1,2],"iv":[0.1,0.2],)"
      R"("bid":[1,2],"ask":[1,2],"prevClose":[1,2]},"agg":null})";
  const ChainSnapshot back = _unpack(compressed(other));
  // Cuts the closing brace and appends the two marks, so everything else in the record must match
  // the hand-written body byte for byte, including strikes spelled as integers.
  const std::string want = other.substr(0, other.size() - 1) + R"(,"ivSolved":true,"mock":false})";
  EXPECT_EQ(common::dump(to_json(back), common::compact_text()), want);
  EXPECT_FALSE(back.has(Key::lotSource) || back.has(Key::source) || back.has(Key::band) || back.has(Key::agg));
}

// Totals are stored as the snapshot holds them: a record without some keys keeps them
// out, a null stays null.
TEST(Pack, PartialTotalsAreStoredAsGiven) {
  ChainSnapshot s = one_strike();
  // A fresh Agg has no totals set, which gives three states to tell apart: unset is left out of
  // the text, NULL_VALUE is written as null, and a number is written as a number. The strikes
  // total is a count, so 4.0 is written as 4 while peOi keeps 5.0.
  s.set<Key::agg>(Agg{});
  s.agg->peOi = 5.0;
  s.agg->pcr = NULL_VALUE;
  s.agg->strikes = 4.0;
  const std::string text = inflated(_pack(s));
  EXPECT_NE(text.find(R"("agg":{"peOi":5.0,"pcr":null,"strikes":4})"), std::string::npos) << text;
  const ChainSnapshot back = _unpack(_pack(s));
  ASSERT_TRUE(back.agg.has_value());
  EXPECT_FALSE(back.agg->ceOi.has_value());
  EXPECT_EQ(common::dump(agg_json(*back.agg), common::compact_text()), R"({"peOi":5.0,"pcr":null,"strikes":4})");
  // Totals that are present but hold nothing are written as {}, which differs from the null
  // written when there are no totals at all.
  s.agg = Agg{};
  EXPECT_NE(inflated(_pack(s)).find(R"("agg":{}})"), std::string::npos);
}

// Count columns are stored as whole numbers within the signed 64-bit range, which ends near
// 9.22e18. That is why 1e18 is written out in full while 1e20 and -1e19 are refused. An infinity
// gets its own sentence, as it has no whole number at all.
TEST(Pack, RefusesWhatCannotBeStored) {
  ChainSnapshot s = one_strike();
  s.ce.oi = {std::numeric_limits<double>::infinity()};
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { _pack(s); }, "A stored \"oi\" value must be a finite number."));
  s.ce.oi = {1e20};  // finite, but past any whole number a body holds
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { _pack(s); }, "A stored \"oi\" value of 1e+20 is too large to store as a whole number."));
  s.ce.oi = {-1e19};
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { _pack(s); }, "A stored \"oi\" value of -1e+19 is too large to store as a whole number."));
  s.ce.oi = {1e18};
  EXPECT_NE(inflated(_pack(s)).find(R"("oi":[1000000000000000000])"), std::string::npos);
  ChainSnapshot no_sides = from_json(Json{{"symbol", "NIFTY"}});
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { _pack(no_sides); }, "The snapshot has no \"ce\" side to store."));
}

TEST(Pack, DamagedBodiesRaise) {
  std::string blob = _pack(one_strike());
  std::string bad_header = blob;
  // The low four bits of the first byte name the compression method, and 0 is not deflate, so
  // inflating stops at the header.
  bad_header[0] = '\x00';
  std::string cut = blob.substr(0, blob.size() / 2);
  // 64 bytes is ample: the text has 13, and compressBound for that length is well below the buffer
  // size.
  std::string not_json(64, '\0');
  uLongf size = not_json.size();
  // The byte 0xff never occurs in UTF-8. The stream itself is valid, so this case gets past
  // inflating and fails at the text check, before any JSON is parsed.
  const std::string text = "{\"symbol\": \xff}";
  compress2(reinterpret_cast<Bytef*>(not_json.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            text.size(), 6);
  not_json.resize(size);
  const struct {
    const char* name;
    std::string body;
    const char* sentence;
  } cases[] = {
      {"bad header", bad_header, "The stored body is not a complete zlib stream."},
      {"cut", cut, "The stored body is not a complete zlib stream."},
      {"not json", not_json, "The stored body is not UTF-8 text."},
      {"empty", std::string(), "The stored body is not a complete zlib stream."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { _unpack(c.body); }, c.sentence))
        << c.name;
  }
}

// --- the direct writer and reader against the general JSON path -------------------------

constexpr double INF = std::numeric_limits<double>::infinity();

// The stored record built as a JSON tree, the way the body is defined.
Json stored_entry(double v, int places, bool whole) {
  if (is_null(v)) return nullptr;
  // The result is dereferenced unchecked, so a count column given to this path must hold only
  // nulls and finite values in integer range. The snapshots below keep to that.
  if (places == 0) return *common::round_to_int(v);
  // The finite check is needed because an infinity equals its own truncation. A marked value
  // beyond 64 bits, such as 1e21, finds no integer below and falls through to the rounded float.
  if (whole && std::isfinite(v) && v == std::trunc(v)) {
    if (auto i = common::to_int64(v)) return *i;
  }
  return common::round_to(v, places);
}

// Builds the record slowly and plainly, so that it can serve as the yardstick for the direct
// writer. Key order comes from STORED_KEYS and column order from ROUNDING, and both show in the
// dumped text.
std::string reference_text(const ChainSnapshot& s) {
  Json out = Json::object();
  for (std::string_view key : STORED_KEYS) {
    const Key k = *key_of(key);
    if (k != Key::ce && k != Key::pe) {
      out[std::string(key)] = s.has(k) ? value_json(s, k) : Json(nullptr);
      continue;
    }
    const Side& side = k == Key::ce ? s.ce : s.pe;
    Json rec = Json::object();
    for (std::size_t i = 0; i < ROUNDING.size(); ++i) {
      // The same index picks the column, its name and places in ROUNDING, and its whole marks, so
      // these orders must stay aligned.
      const Column* c = side.column(i);
      // An absent column is left out of the side, unlike an absent top-level key, which is written
      // as null above.
      if (!c) continue;
      Json col = Json::array();
      for (std::size_t j = 0; j < c->size(); ++j) {
        col.push_back(stored_entry((*c)[j], ROUNDING[i].second, side.whole_entry(i, j)));
      }
      rec[std::string(ROUNDING[i].first)] = std::move(col);
    }
    out[std::string(key)] = std::move(rec);
  }
  return common::dump(out, common::compact_text());
}

// Must use the same level as _pack, because the writer test compares whole compressed bodies and
// not just the inflated text. compressBound gives a buffer size that is enough for any input of
// that length.
std::string compressed(const std::string& text) {
  std::string out(compressBound(static_cast<uLong>(text.size())), '\0');
  uLongf size = out.size();
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 6);
  out.resize(size);
  return out;
}

bool same_number(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// Both pointers must be null or neither. The fatal checks end only this helper, and they keep the
// loop from reading past the shorter column.
void expect_same_column(const Column* a, const Column* b, const std::string& what) {
  ASSERT_EQ(a == nullptr, b == nullptr) << what;
  if (!a) return;
  ASSERT_EQ(a->size(), b->size()) << what;
  for (std::size_t i = 0; i < a->size(); ++i) EXPECT_TRUE(same_number((*a)[i], (*b)[i])) << what << "[" << i << "]";
}

template <class T>
void expect_same_number(const std::optional<T>& a, const std::optional<T>& b, const std::string& what) {
  ASSERT_EQ(a.has_value(), b.has_value()) << what;
  if (a) {
    EXPECT_TRUE(same_number(*a, *b)) << what;
  }
}

// Field by field, with NaN equal to NaN and -0.0 apart from 0.0.
void expect_same(const ChainSnapshot& a, const ChainSnapshot& b, const std::string& label) {
  // Key order is part of the comparison, so two snapshots with equal values whose keys were set in
  // a different order do not match.
  EXPECT_EQ(a.key_order(), b.key_order()) << label;
  EXPECT_EQ(a.whole_keys, b.whole_keys) << label;
  for (std::size_t k = 0; k < KEY_COUNT; ++k) {
    EXPECT_EQ(a.null_key(static_cast<Key>(k)), b.null_key(static_cast<Key>(k))) << label << " " << key_name(static_cast<Key>(k));
  }
  // These fields are compared with plain equality. Fields that may hold NaN go through same_number
  // instead, or a null would never match itself.
  EXPECT_EQ(std::tie(a.symbol, a.exchange, a.expiry, a.lot, a.lotSource, a.source, a.band, a.mock),
            std::tie(b.symbol, b.exchange, b.expiry, b.lot, b.lotSource, b.source, b.band, b.mock))
      << label;
  EXPECT_TRUE(same_number(a.ts, b.ts) && same_number(a.spot, b.spot)) << label;
  expect_same_column(&a.strikes, &b.strikes, label + " strikes");
  for (auto [name, sa, sb] : {std::tuple{"ce", &a.ce, &b.ce}, std::tuple{"pe", &a.pe, &b.pe}}) {
    // The whole marks are compared too, since they decide between 2 and 2.0 when the snapshot is
    // written again, and equal column values would not reveal a difference.
    EXPECT_EQ(sa->whole_columns, sb->whole_columns) << label << " " << name;
    EXPECT_EQ(sa->whole_entries, sb->whole_entries) << label << " " << name;
    for (std::size_t i = 0; i < COLUMN_NAMES.size(); ++i) {
      expect_same_column(sa->column(i), sb->column(i), label + " " + name + "." + std::string(COLUMN_NAMES[i]));
    }
  }
  EXPECT_EQ(std::tie(a.expiries, a.ceSid, a.peSid, a.oiFeedUnit, a.ivSolved, a.fallback),
            std::tie(b.expiries, b.ceSid, b.peSid, b.oiFeedUnit, b.ivSolved, b.fallback))
      << label;
  expect_same_number(a.fwd, b.fwd, label + " fwd");
  expect_same_number(a.T, b.T, label + " T");
  expect_same_number(a.spotPrev, b.spotPrev, label + " spotPrev");
  ASSERT_EQ(a.agg.has_value(), b.agg.has_value()) << label;
  if (a.agg) {
    for (const auto& [name, member] : AGG_FIELDS) {
      expect_same_number((*a.agg).*member, (*b.agg).*member, label + " agg." + std::string(name));
    }
  }
  EXPECT_EQ(a.extra, b.extra) << label;
  // For these two only presence is compared, not content.
  EXPECT_EQ(a.atm.get() != nullptr, b.atm.get() != nullptr) << label;
  EXPECT_EQ(a.greeks.get() != nullptr, b.greeks.get() != nullptr) << label;
}

// Snapshots that touch every corner of the body: a real enriched chain, nulls and
// non-finite floats, integral floats, whole columns, texts that need escaping.
std::vector<std::pair<std::string, ChainSnapshot>> varied_snapshots() {
  std::vector<std::pair<std::string, ChainSnapshot>> out;
  ChainSnapshot chain = from_broker(fixtures::broker_chain(81), 1736134559.0);
  enrich(chain, 0.065);
  aggregate(chain);
  out.emplace_back("enriched broker chain", chain);

  ChainSnapshot odd = one_strike();
  odd.strikes = {24200.0, -0.0, NULL_VALUE};
  odd.ce.ltp = {101.255, INF, -INF};
  // Counts that need rounding: 2.5 becomes 2 here, and below -3.5 becomes -4, 0.5 becomes 0 and
  // 1.5 becomes 2.
  odd.ce.oi = {7.0, 2.5, NULL_VALUE};
  odd.ce.prevOi = {-3.5, 1e15, 0.0};
  odd.ce.volume = {0.5, 1.5, NULL_VALUE};
  odd.ce.iv = {NULL_VALUE, 0.123456789, 1e-9};
  odd.ce.bid = {2.0, 2.5, 1e21};
  odd.ce.ask = {0.125, -0.0, 123456789.125};
  odd.ce.prevClose = {NULL_VALUE, NULL_VALUE, NULL_VALUE};
  // Sets the marks of all ten columns. The put side copies the call side and then clears them, so
  // the same values are written once with the marks and once without.
  odd.ce.whole_columns = 0b1111111111;
  odd.ce.bdelta = Column{0.1234449, NULL_VALUE, -1.0};
  odd.pe = odd.ce;
  // A column that is present but empty must be written as [] and not left out. The call side was
  // copied before this line and has no bvega.
  odd.pe.bvega = Column{};
  odd.pe.whole_columns = 0;
  // The literal is split after \xB0 because F is a hex digit and would otherwise be read as part
  // of the escape. The text mixes two-byte and four-byte characters with a quote, a backslash, a
  // tab and a control character.
  odd.symbol = "N\xC4\xB0" "FTY \xF0\x9F\x93\x88 \"q\" \\ \t\x01";
  // This byte is not UTF-8, yet the snapshot must still pack and unpack, so it cannot reach the
  // body unchanged.
  odd.exchange = "bad \xff byte";
  odd.set<Key::lotSource>("");
  odd.set<Key::source>("Dhan history");
  odd.set<Key::band>(40);
  odd.spot = NULL_VALUE;
  odd.fwd = 24215.5;
  odd.T = NULL_VALUE;
  odd.spotPrev = 24000.0;
  // Puts a null, an infinity, a negative zero and an unset total side by side.
  odd.agg = Agg{NULL_VALUE, INF, -0.0, 20.0, 3.0, 4.0, std::nullopt, 24200.0, 3};
  out.emplace_back("odd values", odd);

  // Integers among fractions in the rounded columns, and totals with keys left out.
  ChainSnapshot mixed = from_json(common::parse(
      R"({"ts":1,"strikes":[1.0,2.0,3.0,4.0],"ce":{"ltp":[1.005,2,null,4.5],"ask":[1.005,2,3,4],"oi":[1,2.5,3,4]},)"
      R"("pe":{"iv":[0.1,1,null,0.25],"bdelta":[-1,-0.25,-0.5,0]},"agg":{"peOi":5,"pcr":null,"strikes":4}})"));
  out.emplace_back("integers among fractions", mixed);

  // Nulls in stored keys.
  ChainSnapshot nulls = from_json(common::parse(
      R"({"symbol":null,"ts":1,"spot":24000.5,"lot":75,"lotSource":null,"band":null,)"
      R"("strikes":[24000.0,24050.0,null],"ce":{"oi":[1,2,3]},"pe":{},"agg":null})"));
  out.emplace_back("null keys", nulls);

  // Covers a whole float, a null, an infinity, a value past 64-bit integers and a negative
  // fraction.
  for (double ts : {1736134560.0, NULL_VALUE, INF, 1e20, -59.5}) {
    ChainSnapshot t = one_strike();
    t.ts = ts;
    t.ce.ltp = {2.0};
    // Bit 0 marks ltp, so its 2.0 is written as 2.
    t.ce.whole_columns = 1;
    out.emplace_back("ts " + common::float_repr(ts), t);
  }
  // Rounded columns across magnitudes, signs and near ties, from a seeded generator.
  ChainSnapshot sweep = one_strike();
  std::uint64_t state = 12345;
  // The unsigned multiplication wraps by definition, and the fixed seed gives the same values on
  // each run. Dropping 11 bits leaves 53, as many as a double holds exactly, and dividing by 2 to
  // the 53rd gives a number from 0 up to but not including 1.
  auto draw = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  Column values = {1e-4, 9.99995e-5, 0.00001, 0.000015, 0.125, 2.675, 4.5e12, -4.5e12, 4.6e13, 1e16, 0.5e-2};
  for (int i = 0; i < 4000; ++i) {
    // Powers of ten from -7 to 14.
    const double mag = std::pow(10.0, std::floor(draw() * 22.0) - 7.0);
    const double v = (draw() < 0.3 ? -1.0 : 1.0) * mag * (draw() < 0.2 ? std::floor(draw() * 2000) + 0.5 : draw());
    // Every seventh value is cut to five places and moved up by half a unit of the fifth, for
    // example 0.12345 to 0.123455, which lands it next to a rounding tie.
    values.push_back(i % 7 == 0 ? std::floor(v * 1e5) / 1e5 + 5e-6 : v);
  }
  for (Side* side : {&sweep.ce, &sweep.pe}) {
    // These are the rounded columns that a side always has. bdelta and bvega are optional and
    // column() may give null for them, so they are assigned by name below.
    for (std::size_t i : {0, 4, 5, 6, 7}) *side->column(i) = values;
    side->oi = side->prevOi = side->volume = Column(values.size(), 1.0);
    side->bdelta = values;
    side->bvega = values;
  }
  out.emplace_back("rounding sweep", sweep);

  ChainSnapshot empty = from_json(Json{{"ts", 1}, {"strikes", Json::array()}, {"ce", Json::object()},
                                       {"pe", Json::object()}});
  out.emplace_back("empty chain", empty);
  return out;
}

TEST(PackText, WriterGivesTheRecordDump) {
  for (const auto& [label, snap] : varied_snapshots()) {
    const std::string want = reference_text(snap);
    EXPECT_EQ(detail::body_text(snap), want) << label;
    // Also pins the compressed bytes, so a change of level fails here even when the text is right.
    EXPECT_EQ(_pack(snap), compressed(want)) << label;
  }
}

TEST(PackText, ReaderGivesTheGeneralReadersSnapshot) {
  for (const auto& [label, snap] : varied_snapshots()) {
    const std::string text = detail::body_text(snap);
    const auto fast = detail::read_body_text(text);
    // The direct reader has to accept whatever the writer produces. Without this check a refusal
    // would go unnoticed, because _unpack would fall back to the general reader and still return
    // the right snapshot.
    ASSERT_TRUE(fast.has_value()) << label;
    expect_same(*fast, from_json(common::parse(text)), label);
    ChainSnapshot slow = from_json(common::parse(text));
    // _unpack adds these marks after reading, with ivSolved first. The same order is needed here
    // because expect_same compares key order.
    slow.set<Key::ivSolved>(true);
    slow.set<Key::mock>(false);
    expect_same(_unpack(_pack(snap)), slow, label + " unpacked");
  }
}

// Texts a store might hold that the writer never makes: each reads, or fails with the
// same sentence, as through the general reader.
TEST(PackText, OtherTextsReadAsBefore) {
  const struct {
    const char* text;
    // False means only that the direct reader declines the text. The general reader may still
    // accept it, so the outcome is compared separately below.
    bool fast;  // inside the direct reader's shape
  } cases[] = {
      {R"({"ce":{"ltp":[1]},"strikes":[1.0,2.0],"pe":null,"lot":7.9,"band":null,"spot":null})", true},
      {R"({"ce":{"oi":[1,null],"bdelta":null,"iv":null},"agg":{"pcr":null,"strikes":2.5}})", true},
      {R"( {"symbol":"\u00e9\ud83d\udcc8","ts":-0,"T":NaN,"fwd":-Infinity,"agg":null} )", true},
      {R"({"strikes":[],"ce":{"ltp":[]},"pe":{"ltp":[1,2.0]}})", true},
      {R"({"symbol":"A","symbol":"B"})", false},
      {R"({"mock":true,"expiries":["x"],"_atm":3})", false},
      {R"({"ce":{"ltp":[true]}})", false},
      {R"({"ce":{"ltp":[[1]]}})", false},
      {R"({"ce":5})", false},
      {R"({"ce":{"other":[1]},"agg":{"other":1}})", false},
      {R"({"lot":"75"})", false},
      {R"({"lot":1e300})", false},
      {R"({"ts":18446744073709551615})", false},
      {R"({"agg":{"strikes":"3"}})", false},
      {R"({"strikes":[1,})", false},
      {R"({"symbol":"A"} x)", false},
      {R"([1,2])", false},
      {R"({"symbol":"\ud800"})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::read_body_text(c.text).has_value(), c.fast) << c.text;
    // An error text stays empty when its reader succeeds, so the final comparison also catches a
    // text that _unpack refuses and the general path reads.
    std::string want_error, got_error;
    std::optional<ChainSnapshot> want;
    try {
      want = from_json(common::parse(c.text));
      want->set<Key::ivSolved>(true);
      want->set<Key::mock>(false);
    } catch (const common::ValueError& e) {
      want_error = e.what();
    }
    try {
      const ChainSnapshot got = _unpack(compressed(c.text));
      // Catches the opposite case, where _unpack accepts a text the general path refused, before
      // the missing snapshot is dereferenced.
      ASSERT_TRUE(want.has_value()) << c.text;
      expect_same(got, *want, c.text);
    } catch (const common::ValueError& e) {
      got_error = e.what();
    }
    EXPECT_EQ(got_error, want_error) << c.text;
  }
}

// A body that inflates to many times its size outgrows the first inflate buffer.
TEST(PackText, LongBodiesInflateWhole) {
  Json side = {{"ltp", Json::array()}};
  Json strikes = Json::array();
  for (int i = 0; i < 20000; ++i) {
    strikes.push_back(24000.0);
    side["ltp"].push_back(12.5);
  }
  // Seven columns per side are not given and are written as nulls. At 20000 strikes and five bytes
  // each, that alone is 1,400,000 bytes of text, more than inflated() can hold, so body_text is
  // measured instead.
  const ChainSnapshot big = from_json(Json{{"strikes", strikes}, {"ce", side}, {"pe", side}});
  const std::string blob = _pack(big);
  // A precondition of the test: unless the text is far larger than the blob, the inflate buffer
  // might never have to grow.
  ASSERT_GT(detail::body_text(big).size(), 20 * blob.size());
  const ChainSnapshot back = _unpack(blob);
  EXPECT_EQ(back.strikes.size(), 20000u);
  EXPECT_EQ(back.pe.ltp.size(), 20000u);
  // oi was not in the input, so its full length shows that the null columns came through whole as
  // well.
  EXPECT_EQ(back.pe.oi.size(), 20000u);
}

}  // namespace
}  // namespace quendal
