/*
 * Checks the breadth-first walk through a strategy's ancestors, over both the Lineage map and a
 * plain Json record. One helper builds lineage entries and another flattens a returned tree to
 * "id@level" strings, so that order, levels and repeats compare as one list. The cases cover
 * shared and absent ancestors, the depth and record caps, and the error text for malformed
 * entries.
 */
#include "evolution/run/family_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.hpp"

namespace marnix {
namespace {

using common::Json;

Json entry(const std::string& id, std::vector<std::string> parents) {
  return Json{{"id", id}, {"op", "first idea"}, {"parents", parents}, {"gen", 1}, {"name", "Trend Cross"}, {"fit", 1.0}};
}

std::vector<std::string> ids_levels(const Json& tree) {
  std::vector<std::string> out;
  for (const Json& node : tree) out.push_back(node["id"].get<std::string>() + "@" + std::to_string(node["level"].get<int>()));
  return out;
}

TEST(FamilyTree, WalksLevelByLevel) {
  Lineage lineage;
  // A diamond: "g" is a parent of both "p1" and "p2" but is listed once, at level 2, while "gone"
  // has no entry and is left out without an error.
  lineage["c"] = entry("c", {"p1", "p2"});
  lineage["p1"] = entry("p1", {"g"});
  lineage["p2"] = entry("p2", {"g", "gone"});
  lineage["g"] = entry("g", {});
  lineage["twice"] = entry("twice", {"g", "g"});
  const struct {
    const char* root;
    std::vector<std::string> want;
  } rows[] = {
      {"", {}},
      {"nobody", {}},
      {"g", {"g@0"}},
      {"c", {"c@0", "p1@1", "p2@1", "g@2"}},
      {"twice", {"twice@0", "g@1"}},
  };
  for (const auto& row : rows) EXPECT_EQ(ids_levels(family_tree(lineage, row.root)), row.want) << row.root;
  const Json tree = family_tree(lineage, "c");
  std::vector<std::string> keys;
  for (const auto& [key, value] : tree[0].items()) keys.push_back(key);
  // "level" comes after the copied keys, and the source entry below stays without it because the
  // tree holds copies.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "op", "parents", "gen", "name", "fit", "level"}));
  EXPECT_FALSE(lineage["c"].contains("level"));
}

// A chain root <- a1 <- a2 ... where every ancestor also has a second parent.
Lineage deep_chain(int length) {
  Lineage lineage;
  for (int i = 0; i < length; ++i) {
    const std::string id = "a" + std::to_string(i);
    // The "b" parents are leaves, so each level down to `length` adds exactly two records.
    lineage[id] = entry(id, {"a" + std::to_string(i + 1), "b" + std::to_string(i + 1)});
    lineage["b" + std::to_string(i + 1)] = entry("b" + std::to_string(i + 1), {});
  }
  lineage["a" + std::to_string(length)] = entry("a" + std::to_string(length), {"beyond"});
  lineage["beyond"] = entry("beyond", {});
  return lineage;
}

TEST(FamilyTree, LimitAndDepth) {
  const Lineage lineage = deep_chain(12);
  const Json capped = family_tree(lineage, "a0");
  ASSERT_EQ(capped.size(), 13u);  // the root, then one "a" and one "b" on each of levels 1..6
  EXPECT_EQ(capped.back()["level"], 6);
  // Depth 20 would reach all 26 entries (13 "a", 12 "b" and "beyond"), so here the limit of 16 is
  // what ends the walk.
  const Json limited = family_tree(lineage, "a0", 20, 16);
  ASSERT_EQ(limited.size(), 16u);
  for (std::size_t i = 1; i < limited.size(); ++i) EXPECT_LE(limited[i - 1]["level"], limited[i]["level"]);
  Lineage short_chain = deep_chain(6);
  short_chain["a6"] = Json{{"id", "a6"}};  // no parents: never read at the last level
  EXPECT_EQ(family_tree(short_chain, "a0").size(), 13u);
  // One level more makes the walk read the parents of "a6", which has none.
  EXPECT_THROW(family_tree(short_chain, "a0", 7), common::ValueError);
}

TEST(FamilyTree, JsonLineage) {
  const Json lineage = {{"k", entry("k", {"m"})}, {"m", entry("m", {})}};
  EXPECT_EQ(ids_levels(family_tree(lineage, "k")), (std::vector<std::string>{"k@0", "m@1"}));
  EXPECT_THROW(family_tree(Json::array(), "k"), common::ValueError);
}

TEST(FamilyTree, EntryThatIsNoRecordIsRefused) {
  // The row with depth 0 shows that the root must be a record even when no parents are followed.
  const struct {
    Json lineage;
    std::int64_t depth;
    const char* want;
  } rows[] = {
      {{{"k", 5}}, 6, "The lineage entry of \"k\" is not a record."},
      {{{"k", Json::array()}}, 6, "The lineage entry of \"k\" is not a record."},
      {{{"k", nullptr}}, 0, "The lineage entry of \"k\" is not a record."},
      {{{"k", entry("k", {"m"})}, {"m", "text"}}, 6, "The lineage entry of \"m\" is not a record."},
      {{{"k", Json{{"parents", "m"}}}}, 6, "The lineage entry of \"k\" has no list of \"parents\"."},
  };
  for (const auto& row : rows) {
    try {
      family_tree(row.lineage, "k", row.depth);
      ADD_FAILURE() << row.want;
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), row.want);
    }
  }
}

}  // namespace
}  // namespace marnix
