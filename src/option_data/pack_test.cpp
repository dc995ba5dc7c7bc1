/*
 * Checks the stored body byte by byte on the way out and key by key on the way back. One small
 * snapshot is the base of nearly every case, and each test overwrites the fields it cares about.
 * The exact JSON text is compared, so a change in key order, rounding or number form fails here.
 * The last two tests cover snapshots that cannot be packed and bodies that cannot be unpacked.
 */
#include "option_data/pack.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include "common/errors.hpp"
#include "common/json_text.hpp"

namespace quendal {
namespace {

using common::Json;

// Inflates with zlib directly, independent of _unpack. The text must fit in the 1 MiB buffer.
std::string inflated(const std::string& blob) {
  std::string out(1 << 20, '\0');
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(blob.data()),
                       static_cast<uLong>(blob.size())),
            Z_OK);
  out.resize(size);
  return out;
}

// Carries keys that the body leaves out, such as expiries, ceSid and fallback, so the tests can
// see them dropped. Both sides are present but empty, which is enough for packing.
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
  // A tie goes to the even number: 2.5 becomes 2 here, and 3.5 becomes 4 on the put side.
  s.ce.volume = {2.5};
  s.ce.oi = {1234.4};
  s.ce.prevOi = {NULL_VALUE};
  // 2.675 is held as slightly less than that in binary, so it rounds to 2.67.
  s.ce.bid = {2.675};
  // 0.125 is exact in binary and a true tie, so it goes to the even 0.12; in the same way 0.375
  // goes to 0.38.
  s.ce.ask = {0.125};
  s.ce.prevClose = {0.375};
  s.pe.ltp = s.pe.oi = s.pe.prevOi = s.pe.iv = s.pe.bid = s.pe.ask = s.pe.prevClose = {NULL_VALUE};
  s.pe.volume = {3.5};
  const std::string blob = _pack(s);
  ASSERT_GE(blob.size(), 2u);
  // 0x78 0x9C is the zlib header for a 32 KiB window at the default compression level.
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
  s.agg = Agg{150.0, 1.0, 20.0, 0.0, 3.0, 4.0, 0.123456789012, 24200.0, 81};
  s.ce.oi = {7};
  // Bit 1 is oi, the second column after ltp.
  s.ce.whole_columns = 1U << 1;
  const ChainSnapshot back = _unpack(_pack(s));
  const Json j = to_json(back);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // spotPrev, fwd and T come back as null keys, while lotSource, source and band, also stored as
  // null, come back absent.
  EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "exchange", "expiry", "ts", "spot", "spotPrev", "fwd", "T",
                                            "lot", "strikes", "ce", "pe", "agg", "ivSolved", "mock"}));
  EXPECT_EQ(j["mock"], false);
  EXPECT_EQ(j["ivSolved"], true);
  EXPECT_TRUE(j["spotPrev"].is_null());
  EXPECT_EQ(j["ts"], 1736134559.5);
  EXPECT_EQ(j["ce"]["oi"], Json({7}));
  // The totals are not rounded, unlike the columns.
  EXPECT_EQ(j["agg"]["pcr"], 0.123456789012);
  EXPECT_FALSE(back.expiries || back.ceSid || back.oiFeedUnit || back.fallback);
  EXPECT_FALSE(back.ce.bdelta.has_value());
}

TEST(Pack, RefusesWhatCannotBeStored) {
  ChainSnapshot s = one_strike();
  s.ce.oi = {std::numeric_limits<double>::infinity()};
  EXPECT_THROW(_pack(s), common::ValueError);
  // Without a ce or pe side there is nothing to store, so packing throws instead of writing null.
  ChainSnapshot no_sides = from_json(Json{{"symbol", "NIFTY"}});
  EXPECT_THROW(_pack(no_sides), common::ValueError);
}

TEST(Pack, DamagedBodiesRaise) {
  std::string blob = _pack(one_strike());
  std::string bad_header = blob;
  bad_header[0] = '\x00';
  // Half a stream starts well but never reaches its end marker.
  std::string cut = blob.substr(0, blob.size() / 2);
  std::string not_json(64, '\0');
  uLongf size = not_json.size();
  // A valid zlib stream whose text holds the byte 0xff, which cannot occur in UTF-8; this gets
  // past inflating and fails at the text check.
  const std::string text = "{\"symbol\": \xff}";
  compress2(reinterpret_cast<Bytef*>(not_json.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            text.size(), 6);
  not_json.resize(size);
  // The empty string stands for a body with no bytes at all, which is refused as an incomplete
  // stream.
  for (const std::string& b : {bad_header, cut, not_json, std::string()}) {
    EXPECT_THROW(_unpack(b), common::ValueError);
  }
}

}  // namespace
}  // namespace quendal
