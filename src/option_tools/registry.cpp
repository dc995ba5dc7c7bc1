// The dispatch table and the table lookups.
#include "option_tools/tolvex.hpp"
#include "platform/halvec/halvec.hpp"

#include <algorithm>
#include <array>

namespace tolvex {

// Matches the name exactly, case included; a symbol without a row gets the shared fallback.
double vimmer_block(std::string_view symbol) {
  for (const auto& [name, block] : VIMMER_BLOCK) {
    if (name == symbol) return block;
  }
  return VIMMER_BLOCK_OTHER;
}

// Returns a copy made under the lock, so the caller's value is unaffected by a later `store`.
std::optional<Json> GammaCache::lookup(const std::string& key) const {
  std::lock_guard guard(lock_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return *it;
}

// Replacing a known key does not enlarge the table. A new key that takes it past `kLimit` makes
// entries drop from the front until the size fits again.
void GammaCache::store(const std::string& key, Json value) {
  std::lock_guard guard(lock_);
  entries_[key] = std::move(value);
  while (entries_.size() > kLimit) entries_.erase(entries_.begin());
}

// The list is a copy and may be outdated as soon as the lock is released.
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

namespace {

// The dispatch order of the 31 tools; each family file hands its entries in any order.
constexpr std::array<std::string_view, 31> HANDLER_ORDER = {
    "chain",      "oi",        "multioi",   "pcr",        "maxpain",   "straddle",
    "multistraddle", "multichart", "decay",  "pecediff",   "vega",      "gex",
    "score",      "best",      "smartoi",   "traps",      "expiry",    "vimmer",
    "iv",         "skew",      "ivgrid",    "ivsurface",  "oicity",    "oitimeline",
    "gexterrain", "smileday",  "payoff3d",  "strategy",   "simulator", "histchart",
    "corvane"};

// An unlisted name gets the array's size, 31, and so sorts behind "corvane" at 30.
std::size_t order_of(std::string_view tool) {
  const auto it = std::find(HANDLER_ORDER.begin(), HANDLER_ORDER.end(), tool);
  return static_cast<std::size_t>(it - HANDLER_ORDER.begin());
}

std::vector<HandlerEntry> build_handlers() {
  std::vector<HandlerEntry> table;
  for (auto family : {chain_handlers, engine_handlers, premium_handlers, greek_handlers,
                      view_handlers, strategy_handlers}) {
    for (HandlerEntry& e : family()) table.push_back(std::move(e));
  }
  // Stability matters for entries with equal positions, such as two unlisted tools: they stay in
  // the order the families supplied them.
  std::stable_sort(table.begin(), table.end(), [](const HandlerEntry& a, const HandlerEntry& b) {
    return order_of(a.tool) < order_of(b.tool);
  });
  return table;
}

}  // namespace

// The tool handlers join this table as they are built; a tool not in it is refused.
std::span<const HandlerEntry> HANDLERS() {
  // Built once, on the first call. Static storage keeps the returned span valid for the rest of
  // the program.
  static const std::vector<HandlerEntry> table = build_handlers();
  return table;
}

Routes default_routes() {
  return Routes{HANDLERS(), [](std::string_view tool) { return halvec::has_tool(tool); },
                [](const Json& body) { return halvec::run(body); }};
}

}  // namespace tolvex
