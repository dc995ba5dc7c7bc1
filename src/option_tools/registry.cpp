// The dispatch table and the table lookups.
#include "option_tools/tolvex.hpp"
#include "platform/halvec/halvec.hpp"

namespace tolvex {

double vimmer_block(std::string_view symbol) {
  for (const auto& [name, block] : VIMMER_BLOCK) {
    if (name == symbol) return block;
  }
  return VIMMER_BLOCK_OTHER;
}

std::optional<Json> GammaCache::lookup(const std::string& key) const {
  std::lock_guard guard(lock_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return *it;
}

void GammaCache::store(const std::string& key, Json value) {
  std::lock_guard guard(lock_);
  entries_[key] = std::move(value);
  while (entries_.size() > kLimit) entries_.erase(entries_.begin());
}

std::vector<std::string> GammaCache::keys() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> out;
  for (const auto& [k, v] : entries_.items()) out.push_back(k);
  return out;
}

GammaCache& GAMMA() {
  static GammaCache cache;
  return cache;
}

// The tool handlers join this table as they are built; a tool not in it is refused.
std::span<const HandlerEntry> HANDLERS() {
  static const std::vector<HandlerEntry> table;
  return table;
}

Routes default_routes() {
  return Routes{HANDLERS(), [](std::string_view tool) { return halvec::has_tool(tool); },
                [](const Json& body) { return halvec::run(body); }};
}

}  // namespace tolvex
