// Where a strategy came from: its lineage entry, its parents', theirs, level by level.
#pragma once

#include <cstdint>
#include <string>

#include "common/value/json.hpp"
#include "evolution/run/job.hpp"

namespace marnix {

inline constexpr std::int64_t TREE_DEPTH = 6;
inline constexpr std::int64_t TREE_LIMIT = 16;

// Breadth-first copies of the lineage entries from `root` up, each with "level" added (0
// for the root), parents followed below `depth`, at most `limit` records, every id once.
// Empty for a root the lineage does not hold. ValueError for an entry whose "parents" is
// missing or no list of ids, where it is read.
common::Json family_tree(const Lineage& lineage, const std::string& root, std::int64_t depth = TREE_DEPTH,
                         std::int64_t limit = TREE_LIMIT);
// The same over a record of id -> lineage entry.
common::Json family_tree(const common::Json& lineage, const std::string& root, std::int64_t depth = TREE_DEPTH,
                         std::int64_t limit = TREE_LIMIT);

}  // namespace marnix
