/*
 * Checks the stream writer by comparing two texts that must agree byte for byte, so no expected
 * JSON is spelled out here. A Json tree walked call by call is held against dump(), the digit path
 * for rounded values against the plain float path, list calls against element calls, and lists
 * joined from stretches against lists written in one go. Random inputs come from generators with
 * fixed seeds, so a failure repeats on the next run. Refused options, decimals and non-finite
 * values are checked by the exceptions they raise.
 */
#include "common/json/json_stream.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/rng.hpp"

namespace common {
namespace {

// Writes `v` event by event, as a reply writer does, through every kind of call.
void stream(JsonStream& w, const Json& v) {
  // Kinds without a case of their own, such as strings and booleans, go whole through value(),
  // which hands them to dump().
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
    default: w.value(v); return;
  }
}

TEST(JsonStream, WritesTheBytesOfDump) {
  const double inf = std::numeric_limits<double>::infinity();
  // The nested empty lists and records exercise the separator state kept per open level. The keys
  // with a non-ASCII letter and a tab fail plain_text(), so key() writes them through dump().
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
      JsonStream w(o);
      stream(w, v);
      EXPECT_EQ(w.take(), dump(v, o)) << v.dump();
    }
  }
}

// Rounded values written from their decimal digits read as the float they stand for.
TEST(JsonStream, RoundedWritesTheRoundedFloat) {
  Mt19937 g(3);
  // The edges matter here: -0.0004 to 3 decimals rounds to zero, which a whole count of units
  // cannot sign, so zeros take the float path. At 4 decimals the digit path ends at 2^50 / 10^4,
  // about 1.126e11: 1e11 lies below it, 4e12 above.
  std::vector<double> xs = {0.0, -0.0, 0.0004, -0.0004, 0.0005, 0.00049, 1.0, -1.0, 0.1, 54.1235, 99.9995,
                            1e11, 3.999999e12, 4e12, 5e15, 1e17, 2.5, -2.5, 0.125, 1e-9};
  for (int i = 0; i < 20000; ++i) {
    const double scale = std::pow(10.0, static_cast<double>(g.randint(-6, 13)));
    xs.push_back(g.uniform(-1.0, 1.0) * scale);
  }
  for (int decimals = 0; decimals <= 4; ++decimals) {
    for (double x : xs) {
      JsonStream w(default_text());
      w.rounded(x, decimals);
      JsonStream want(default_text());
      // For a finite result real() goes straight to write_float_repr, so the expected text never
      // comes from put_units.
      want.real(round_to(x, decimals));
      ASSERT_EQ(w.take(), want.take()) << x << " to " << decimals;
    }
  }
  JsonStream w(default_text());
  // POW10 ends at index 4, so 5 must be refused before any lookup.
  EXPECT_THROW(w.rounded(1.0, 5), std::invalid_argument);
}

// The list calls write what the element calls write, element by element.
TEST(JsonStream, ListsWriteWhatTheirElementsWrite) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::optional<double>> reals[] = {
      {}, {std::nullopt}, {1.0, std::nullopt, -0.0, 0.1, 2.675, 1e-5, 1e17, -12345.6785}, {std::nan(""), inf, -inf, 7.0},
  };
  // The lowest int is written as a difference because 2147483648 does not fit a 32-bit int.
  const std::vector<int> ints[] = {{}, {0}, {-1, 0, 1, 2147483647, -2147483647 - 1}};
  WriteOptions page = default_text();
  page.non_finite = NonFinite::kNull;
  for (const WriteOptions& o : {default_text(), compact_text(), page}) {
    for (const auto& xs : reals) {
      for (int decimals = 0; decimals <= 4; ++decimals) {
        // Both streams put their lists behind keys, so a list must use up the pending key and
        // leave the next key its separator. The key "i" repeats, which the stream does not check.
        JsonStream lists(o), single(o);
        lists.begin_record();
        single.begin_record();
        lists.key("r");
        lists.real_list(xs);
        lists.key("d");
        lists.rounded_list(xs, decimals);
        single.key("r");
        single.begin_list();
        for (const auto& x : xs) x ? single.real(*x) : single.null();
        single.end_list();
        single.key("d");
        single.begin_list();
        for (const auto& x : xs) x ? single.rounded(*x, decimals) : single.null();
        single.end_list();
        for (const auto& is : ints) {
          lists.key("i");
          lists.integer_list(is);
          single.key("i");
          single.begin_list();
          for (int i : is) single.integer(i);
          single.end_list();
        }
        lists.end_record();
        single.end_record();
        ASSERT_EQ(lists.take(), single.take()) << xs.size() << " to " << decimals;
      }
    }
  }
  JsonStream w(default_text());
  EXPECT_THROW(w.rounded_list(reals[2], 5), std::invalid_argument);
}

TEST(JsonStream, RefusesWhatDumpRefuses) {
  WriteOptions strict = default_text();
  strict.non_finite = NonFinite::kRefuse;
  JsonStream w(strict);
  w.begin_list();
  EXPECT_THROW(w.real(std::nan("")), ValueError);
  EXPECT_THROW(JsonStream{indented_text()}, std::invalid_argument);
}

// Lists written apart in stretches and joined read as one stream writing them whole, also
// where stretches are empty (fewer elements than stretches) and the lists are empty.
TEST(JsonStream, ListsWrittenApartJoinAsWrittenWhole) {
  // With 6 stretches, 5 elements are cut at 0, 0, 1, 2, 3, 4, 5, so the first part is "[]" and
  // must add no separator; 7 elements leave two in the last.
  Mt19937 g(7);
  for (const std::size_t size : {0, 1, 5, 7, 100, 1000}) {
    std::vector<std::optional<double>> reals(size);
    std::vector<int> ints(size);
    for (std::size_t i = 0; i < size; ++i) {
      if (g.uniform(0.0, 1.0) > 0.1) reals[i] = g.uniform(-1e6, 1e6);
      ints[i] = static_cast<int>(g.uniform(-50.0, 50.0));
    }
    // Must write exactly one list per call, since joining strips the first and last character of a
    // part. It may run on several threads at once and only reads the vectors.
    const auto write = [&](JsonStream& w, std::size_t which, std::size_t a, std::size_t b) {
      if (which == 0) return w.real_list(std::span(reals).subspan(a, b - a));
      w.integer_list(std::span(ints).subspan(a, b - a));
    };
    for (const WriteOptions& o : {default_text(), compact_text()}) {
      const ListsWritten written = lists_apart({2, size, 6}, o, write);
      for (std::size_t which = 0; which < 2; ++which) {
        JsonStream whole(o), joined(o);
        write(whole, which, 0, size);
        written.put(joined, which);
        EXPECT_EQ(joined.take(), whole.take()) << "size " << size << " list " << which;
      }
    }
  }
  WriteOptions strict = default_text();
  strict.non_finite = NonFinite::kRefuse;
  // Three stretches cut these four at 0, 1, 2, 4, so the NaN falls in the last one and its error
  // must still reach the caller.
  const std::vector<std::optional<double>> bad = {1.0, 2.0, std::nan(""), 4.0};
  EXPECT_THROW(lists_apart({1, bad.size(), 3}, strict,
                           [&](JsonStream& w, std::size_t, std::size_t a, std::size_t b) {
                             w.real_list(std::span(bad).subspan(a, b - a));
                           }),
               ValueError);
}

}  // namespace
}  // namespace common
