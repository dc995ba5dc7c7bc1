/*
 * Runs the "wyndle." entries that register_host_entries puts into a registry, looked up by name,
 * and checks their answers and error sentences. An entry is reached in two forms: one takes
 * arguments already parsed to JSON, the other takes the argument text and returns an optional
 * string. The tests feed both forms the same arguments, so a change to one that the other does not
 * follow makes a test fail. Tape entries take five parallel lists in the order a, t, p, q, s, then
 * optional arguments by position. Every test fills a registry of its own, so no state passes
 * between them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "order_flow/wyndle/wyndle.hpp"
#include "testing/sentences.hpp"

namespace wyndle {
void register_host_entries(common::Registry& r);

namespace {

using common::Json;

// The outer bracket is left open on purpose, so a case can append further arguments before closing
// it. Trades 1 and 2 share time 1000, side 1 and consecutive ids, so they form one order of
// quantity 1 + 2 = 3; trade 3 differs in time and side and stands alone.
const char* const kTape = "[[1, 2, 3], [1000, 1000, 2000], [100.0, 100.02, 99.5], [1, 2, 3], [1, 1, -1]";

// The rest must supply the closing bracket: "]" ends the arguments after the five lists, ", null,
// 0, 10]" adds three more.
std::string with(const char* rest) { return std::string(kTape) + rest; }

TEST(HostEntries, ArgumentsByPosition) {
  common::Registry r;
  register_host_entries(r);
  // Arguments left off the end take their defaults, and null in the settings place is accepted
  // like an absent record. For the joined order the average price is 300.04 / 3, about 100.0133,
  // while lo and hi keep the single trade prices 100.0 and 100.02.
  struct {
    const char* name;
    std::string args;
    const char* want;
  } cases[] = {
      {"wyndle.parent_orders", with("]"),
       R"({"ms": [1000, 2000], "side": [1, -1], "qty": [3.0, 3.0], "usd": [300.03999999999996, 298.5],
           "price": [100.01333333333332, 99.5], "lo": [100.0, 99.5], "hi": [100.02, 99.5], "fills": [2, 1]})"},
      {"wyndle.rolling_quantile", "[[0, 60000, 60001], [1, 2, 3], 0.5]", "[2.0, 2.0, 2.0]"},
      // The one-minute window of minute 0 leaves out the order at 0 ms: it takes the next value.
      {"wyndle.rolling_quantile", "[[0, 60000, 60001], [1, 2, 3], 1, 60000, 1]", "[3.0, 3.0, 3.0]"},
      {"wyndle.tick_of", "[[100.0, 100.01, 100.03]]", "0.0105"},
      {"wyndle.whales", with(", null, 0, 10]"),
       R"({"bubbles": [], "orders": 2, "fills": 3, "large": 0, "whales": 0, "largeThr": 25000.0,
           "whaleThr": 100000.0, "from": 1000, "to": 2000})"},
      {"wyndle.whales", with(R"(, {"floor": 100}])"),
       R"({"bubbles": [[1000, 100.01333333, 300.04, 3.0, 1, 1, 0, 100.0, 100.02, 1000]], "orders": 2, "fills": 3,
           "large": 1, "whales": 0, "largeThr": 300.03691999999995, "whaleThr": 400.0, "from": 1000, "to": 2000})"},
      {"wyndle.deep_lite", with(R"(, {"big": 3}, 0, 0])"),
       R"({"marks": [[1000, 100.01333333, 3.0, 1, "filled", 1], [2000, 99.5, 3.0, -1, "filled", 1]], "big": 3.0,
           "tick": 0.044, "events": 2, "fills": 3, "from": 1000, "to": 2000, "kinds": {"filled": 2, "hollow": 0}})"},
      {"wyndle.deep_lite", "[[], [], [], [], []]",
       R"({"marks": [], "big": 0, "events": 0, "kinds": {"filled": 0, "hollow": 0}})"},
  };
  for (const auto& c : cases) {
    const Json args = common::parse(c.args);
    const Json want = common::parse(c.want);
    // This compares parsed values, so the spacing and line breaks in the wanted text do not
    // matter.
    EXPECT_EQ(testing_support::call_entry(r, c.name, args), want) << c.name << " " << c.args;
    // The text form reads the lists itself and answers with the same bytes.
    const common::TextEntry* text = r.find_text(c.name);
    // A fatal check, because the next statement dereferences the pointer.
    ASSERT_NE(text, nullptr) << c.name;
    // An empty optional would mean that the text form declined these arguments, which must not
    // happen for plain numeric lists.
    const std::optional<std::string> got = (*text)(c.args, common::default_text());
    ASSERT_TRUE(got) << c.name;
    // Here the comparison is on bytes, so key order and the spelling of numbers must match the
    // dumped JSON answer too.
    EXPECT_EQ(*got, common::dump((*r.find(c.name))(args))) << c.name << " " << c.args;
  }
}

TEST(HostEntries, RefusalsNameTheArgument) {
  common::Registry r;
  register_host_entries(r);
  // Sentences name the argument, not its position, and are part of what callers see, so they are
  // compared whole. A null is refused in "t", which holds whole numbers, whereas the NaN test
  // below passes null in price and quantity lists. The side limits -128 to 127 are those of the
  // 8-bit integer that holds a side.
  struct {
    const char* name;
    std::string args;
    const char* sentence;
  } cases[] = {
      {"wyndle.parent_orders", "[[1, 2], [1], [1, 1], [1, 1], [1, 1]]",
       "The trade arrays differ in length: a 2, t 1, p 2, q 2, s 2."},
      {"wyndle.parent_orders", "[[1.5], [1], [1], [1], [1]]", "Every element of \"a\" must be a whole number."},
      {"wyndle.whales", "[[1], [null], [1], [1], [1]]", "Every element of \"t\" must be a whole number."},
      {"wyndle.deep_lite", "[[1], [1], [1], [1], [200]]",
       "Every element of \"s\" must be a whole number from -128 to 127."},
      {"wyndle.whales", with(", [1]]"), "The argument \"settings\" must be a record or null."},
      {"wyndle.deep_lite", with(", null, 1.5]"), "The argument \"from_ms\" must be a whole number."},
      {"wyndle.rolling_quantile", "[[0], [1], 2]", "The quantile must lie between 0 and 1, not 2.0."},
      {"wyndle.rolling_quantile", "[[0], [1]]", "The argument \"quantile\" must be a number."},
      {"wyndle.rolling_quantile", "[[0, 1], [1], 0.5]",
       "The rolling quantile's lists differ in length: ms 2, values 1."},
  };
  for (const auto& c : cases) {
    const Json args = common::parse(c.args);
    // The parsed form is checked first; the text form below must raise the same error type with
    // the same sentence, not decline by returning an empty optional.
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { testing_support::call_entry(r, c.name, args); }, c.sentence))
        << c.name << " " << c.args;
    const common::TextEntry* text = r.find_text(c.name);
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { (*text)(c.args, common::default_text()); }, c.sentence))
        << "text form of " << c.name << " " << c.args;
  }
}

TEST(HostEntries, TextFormWritesNaNAsTheJsonFormDoes) {
  common::Registry r;
  register_host_entries(r);
  // A null among prices, quantities or values stands for NaN. In the first case it makes the first
  // order's usd, price, lo and hi NaN. In the second the NaN spoils both the window and the
  // fallback over all values, so no minute has a number to take.
  const char* cases[][2] = {
      {"wyndle.parent_orders", "[[1, 2, 4], [5, 5, 6], [null, 2, 3], [1, 1, null], [1, 1, -1]]"},
      {"wyndle.rolling_quantile", "[[0, 1], [null, 2], 0.5]"},
      {"wyndle.deep_lite", R"([[1, 2], [5, 6], [1, 2], [null, 3], [1, 1], {"big": "nan"}, 0, 5])"},
      {"wyndle.whales", R"([[1, 2], [5, 6], [1, 2], [null, 3], [1, 1], {"floor": "nan"}])"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> text = (*r.find_text(c[0]))(c[1], common::default_text());
    ASSERT_TRUE(text) << c[0];
    EXPECT_EQ(*text, common::dump(testing_support::call_entry(r, c[0], common::parse(c[1])))) << c[0];
    // Without this check the two forms could agree on an answer that holds no NaN, and the case
    // would prove nothing.
    EXPECT_NE(text->find("NaN"), std::string::npos) << c[0] << " " << *text;
  }
}

TEST(HostEntries, ListsOfOtherValuesGoToTheGeneralReader) {
  common::Registry r;
  register_host_entries(r);
  // The price is the string "1", not a number.
  const char* args = R"([[1], [5], ["1"], [1], [1]])";
  // The text form neither converts the string nor throws: the empty optional tells the caller to
  // parse the text and use the JSON form, which then produces the error.
  EXPECT_FALSE((*r.find_text("wyndle.whales"))(args, common::default_text()));
  // The wanted sentence is taken from number_list_arg at run time, so rewording it there does not
  // break this test.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { testing_support::call_entry(r, "wyndle.whales", common::parse(args)); },
      testing_support::error_of([] { common::number_list_arg(common::parse(R"([["1"]])"), 0, "p"); })));
}

}  // namespace
}  // namespace wyndle
