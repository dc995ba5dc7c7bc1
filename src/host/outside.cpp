#include "host/outside.hpp"

#include <algorithm>
#include <array>

namespace host {

namespace {

// Modules whose every entry computes from its arguments and local files.
constexpr std::array<std::string_view, 13> kLocalModules = {
    "host",    "norrick", "liquidity", "rivolten", "orb",     "loskin", "quorrelin",
    "footprint", "wyndle", "prenna",  "dunmere",  "kestrov", "marnix"};
// Single entries of modules that otherwise reach outside.
constexpr std::array<std::string_view, 1> kLocalEntries = {"blevantor.analyse"};

}  // namespace

Waits waits_outside(std::string_view entry) {
  const std::string_view module = entry.substr(0, entry.find('.'));
  if (module == "trevane") return Waits::kOnBridge;
  const bool local = std::find(kLocalModules.begin(), kLocalModules.end(), module) != kLocalModules.end() ||
                     std::find(kLocalEntries.begin(), kLocalEntries.end(), entry) != kLocalEntries.end();
  return local ? Waits::kNothingOutside : Waits::kOnOutside;
}

std::span<const std::string_view> local_modules() { return kLocalModules; }

}  // namespace host
