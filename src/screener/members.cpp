#include "screener/screener.hpp"
#include "screener/tables.hpp"

namespace screener {

namespace {

std::shared_ptr<const Members> built_in() {
  auto out = std::make_shared<Members>();
  for (const auto& [index, text] : INDIA_SECTOR_FALLBACK) out->emplace_back(index, split_words(text));
  return out;
}

}  // namespace

SectorMembers sector_members() { return {built_in(), false}; }

Json members_json(const Members& members) {
  Json out = Json::object();
  for (const auto& [index, symbols] : members) out[index] = symbols;
  return out;
}

}  // namespace screener
