/*
 * Collects a strategy and its ancestors from a lineage, breadth first, into one flat array of
 * entry copies with a "level" added. Both family_tree overloads wrap their container in a lookup
 * that returns null for an unknown id, and walk does the rest.
 */
#include "evolution/run/family_tree.hpp"

#include <deque>
#include <unordered_set>
#include <utility>

#include "common/errors.hpp"

namespace marnix {

using common::Json;

namespace {

template <class Find>
Json walk(const Find& find, const std::string& root, std::int64_t depth, std::int64_t limit) {
  Json out = Json::array();
  if (root.empty() || !find(root)) return out;
  std::deque<std::pair<std::string, std::int64_t>> queue{{root, 0}};
  std::unordered_set<std::string> seen;
  while (!queue.empty() && static_cast<std::int64_t>(out.size()) < limit) {
    auto [id, level] = std::move(queue.front());
    queue.pop_front();
    const Json* entry = find(id);
    // The queue is first in, first out, so an ancestor reachable by two paths is kept once, at its
    // lowest level. Unknown ids are skipped without an error.
    if (!entry || !seen.insert(id).second) continue;
    // A number or list has no key to add "level" to; null would silently become a record.
    if (!entry->is_object()) throw common::ValueError("The lineage entry of \"" + id + "\" is not a record.");
    // This is a copy, so adding the level leaves the lineage itself unchanged.
    Json node = *entry;
    node["level"] = level;
    // At the depth limit the parents are not read, so an entry there may lack the list.
    if (level < depth) {
      const Json* parents = entry->contains("parents") ? &(*entry)["parents"] : nullptr;
      if (!parents || !parents->is_array()) {
        throw common::ValueError("The lineage entry of \"" + id + "\" has no list of \"parents\".");
      }
      for (const Json& parent : *parents) {
        if (parent.is_string()) queue.emplace_back(parent.get<std::string>(), level + 1);
      }
    }
    out.push_back(std::move(node));
  }
  return out;
}

}  // namespace

Json family_tree(const Lineage& lineage, const std::string& root, std::int64_t depth, std::int64_t limit) {
  const auto find = [&](const std::string& id) -> const Json* {
    const auto it = lineage.find(id);
    return it == lineage.end() ? nullptr : &it->second;
  };
  return walk(find, root, depth, limit);
}

Json family_tree(const Json& lineage, const std::string& root, std::int64_t depth, std::int64_t limit) {
  if (!lineage.is_object()) throw common::ValueError("The lineage must be a record of id -> entry.");
  const auto find = [&](const std::string& id) -> const Json* {
    const auto it = lineage.find(id);
    return it == lineage.end() ? nullptr : &*it;
  };
  return walk(find, root, depth, limit);
}

}  // namespace marnix
