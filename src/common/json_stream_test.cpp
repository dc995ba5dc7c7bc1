/*
 * Holds the event-by-event writer to the bytes dump() gives for the same Json value. A recursive
 * helper turns a value into begin, key, scalar and end calls; one test runs it under several
 * option sets and compares the texts. The other checks refusals: NaN under strict options, and
 * indented options at construction.
 */
#include "common/json_stream.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "common/errors.hpp"

namespace common {
namespace {

// Writes `v` event by event, as a reply writer does, through every kind of call.
void stream(JsonStream& w, const Json& v) {
  switch (v.type()) {
    case Json::value_t::array:
      w.begin_list();
      for (const Json& item : v) stream(w, item);
      w.end_list();
      return;
    case Json::value_t::object:
      w.begin_record();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        stream(w, it.value());
      }
      w.end_record();
      return;
    case Json::value_t::number_float: w.real(v.get<double>()); return;
    case Json::value_t::number_integer: w.integer(v.get<std::int64_t>()); return;
    case Json::value_t::null: w.null(); return;
    // Strings, booleans and unsigned integers land here, and value() hands them to dump().
    default: w.value(v); return;
  }
}

TEST(JsonStream, WritesTheBytesOfDump) {
  const double inf = std::numeric_limits<double>::infinity();
  const Json values[] = {
      Json::parse(R"({"a": [1, 2.0, -0.0, 1e-05, 1e+16, null, true, "x"], "b": {}, "c": [], "d": [[], [{}]]})"),
      Json{{"caf\u00e9", "\"quoted\"\n"}, {"tab\tkey", Json::array({0.1, 20.0, -3})}},
      Json::array({std::nan(""), inf, -inf, 1.5}),
      Json::array(),
      Json{{"only", 1}},
  };
  WriteOptions page = default_text();
  page.non_finite = NonFinite::kNull;
  WriteOptions unicode = compact_text();
  unicode.ensure_ascii = false;
  for (const WriteOptions& o : {default_text(), compact_text(), page, unicode}) {
    for (const Json& v : values) {
      // The stream keeps only a reference to its options, so they must outlive it; the braced list
      // lives until the loop ends.
      JsonStream w(o);
      stream(w, v);
      EXPECT_EQ(w.take(), dump(v, o)) << v.dump();
    }
  }
}

TEST(JsonStream, RefusesWhatDumpRefuses) {
  WriteOptions strict = default_text();
  strict.non_finite = NonFinite::kRefuse;
  JsonStream w(strict);
  w.begin_list();
  // real() passes a non-finite number on to dump(), so the refusal comes from there.
  EXPECT_THROW(w.real(std::nan("")), ValueError);
  EXPECT_THROW(JsonStream{indented_text()}, std::invalid_argument);
}

}  // namespace
}  // namespace common
