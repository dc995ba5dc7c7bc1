/*
 * Looks up catalog entries by type and checks a gene's need against the candle data. The lookups
 * share one linear scan that gives null on a miss, which callers pass on, turn into a ValueError
 * or replace with a fallback name. Results point into the constant tables, so they stay valid for
 * the whole run.
 */
#include "evolution/genome/genes.hpp"

#include <fmt/format.h>

#include "common/errors.hpp"
#include "evolution/data/constants.hpp"

namespace marnix {

namespace {

template <class Table>
auto find_in(const Table& table, std::string_view type) -> decltype(&table[0]) {
  // Must bind by reference, since the address of the entry is returned.
  for (const auto& entry : table) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

}  // namespace

const TriggerGene* find_trigger(std::string_view type) { return find_in(TRIGGERS, type); }

const FilterGene* find_filter(std::string_view type) { return find_in(FILTERS, type); }

const TriggerGene& trigger_gene(std::string_view type) {
  if (const TriggerGene* gene = find_trigger(type)) return *gene;
  throw common::ValueError(fmt::format("Unknown trigger type \"{}\".", type));
}

const FilterGene& filter_gene(std::string_view type) {
  if (const FilterGene* gene = find_filter(type)) return *gene;
  throw common::ValueError(fmt::format("Unknown filter type \"{}\".", type));
}

std::string_view display_name(std::string_view type) {
  const TriggerName* row = find_in(TRIGGER_NAMES, type);
  return row ? row->name : "Strategy";
}

bool need_met(std::string_view need, const DataTraits& data) {
  // "session+volume" contains two of the words, so the data has to pass both checks.
  const auto says = [need](std::string_view word) { return need.find(word) != std::string_view::npos; };
  if (says("session") && !(data.intraday && is_session_market(data.segment))) return false;
  if (says("volume") && !data.has_volume) return false;
  if (says("intraday") && !data.intraday) return false;
  return true;
}

}  // namespace marnix
