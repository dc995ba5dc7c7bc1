#include "common/value/json.hpp"

#include <string>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"

namespace common {
namespace {

// Lists and records nested far deeper than any call stack holds, in every mix, are freed
// without recursing (a stack overflow would end the test; the sanitizer build checks that
// every allocation is given back).
TEST(JsonRelease, FreesAnyDepthWithoutRecursing) {
  constexpr int kDepth = 200'000;
  enum class Shape { kLists, kRecords, kAlternating, kListsWithSiblings };
  for (Shape shape : {Shape::kLists, Shape::kRecords, Shape::kAlternating, Shape::kListsWithSiblings}) {
    Json v = "a text long enough to be allocated on its own";
    for (int i = 0; i < kDepth; ++i) {
      const bool list = shape == Shape::kLists || shape == Shape::kListsWithSiblings ||
                        (shape == Shape::kAlternating && i % 2 == 0);
      Json outer = list ? Json::array() : Json::object();
      if (list) {
        outer.push_back(std::move(v));
        if (shape == Shape::kListsWithSiblings) outer.push_back(Json::array({1, "two", Json::object()}));
      } else {
        outer.get_ref<Json::object_t&>().emplace_back("k" + std::to_string(i % 7), std::move(v));
      }
      v = std::move(outer);
    }
    EXPECT_TRUE(v.is_structured());
  }
}

// Freeing one value leaves its copies and the values beside it whole.
TEST(JsonRelease, CopiesOutliveTheOriginal) {
  const char* text = R"({"rows": [[1, 2.5, "x"], [], [{"a": [null, true]}], {"b": {"c": [[["deep"]]]}}], "n": 3})";
  Json copy;
  {
    Json original = parse(text);
    copy = original;
    Json part = original["rows"][3];
    original.erase("n");
    EXPECT_EQ(dump(part), R"({"b": {"c": [[["deep"]]]}})");
  }
  EXPECT_EQ(dump(copy, compact_text()), R"({"rows":[[1,2.5,"x"],[],[{"a":[null,true]}],{"b":{"c":[[["deep"]]]}}],"n":3})");
}

}  // namespace
}  // namespace common
