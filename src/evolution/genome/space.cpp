/*
 * Filters the catalog tables once, at construction, by the switched-on blocks and the data's
 * traits, and weighs the surviving triggers by family at the moment of a draw. The weights sit
 * behind a shared pointer and are read again on each pick, so a change made outside reaches the
 * next draw without a new space.
 */
#include "evolution/genome/space.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/text/text.hpp"

namespace marnix {

namespace {

// The match is exact, case included: "trend" does not switch on the block "Trend".
bool switched_on(const std::vector<std::string>& blocks, std::string_view block) {
  if (blocks.empty()) return true;
  return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

template <class Table>
common::Json usable(const Table& table, const std::vector<std::string>& blocks, const DataTraits& data) {
  common::Json names = common::Json::array();
  for (const auto& gene : table) {
    if (switched_on(blocks, gene.block) && need_met(gene.need, data)) names.push_back(gene.type);
  }
  return names;
}

}  // namespace

std::optional<double> FamilyWeights::get(std::string_view family) const {
  for (const auto& [name, weight] : weights_) {
    if (name == family) return weight;
  }
  return std::nullopt;
}

// An overwrite keeps the entry's place, so setting "run", "turn" and "run" again leaves "run"
// first with its new weight.
void FamilyWeights::set(std::string_view family, double weight) {
  for (auto& entry : weights_) {
    if (entry.first == family) {
      entry.second = weight;
      return;
    }
  }
  weights_.emplace_back(std::string(family), weight);
}

common::Json FamilyWeights::to_json() const {
  common::Json record = common::Json::object();
  for (const auto& [name, weight] : weights_) record[name] = weight;
  return record;
}

FamilyWeights FamilyWeights::from_json(const common::Json& record) {
  // Null stands for no weights at all, which leaves each family at the default of 1.0; a list or a
  // text is refused below.
  if (record.is_null()) return {};
  if (!record.is_object()) throw common::ValueError("The family weights must be a record of numbers.");
  FamilyWeights weights;
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (!it->is_number()) {
      throw common::ValueError(fmt::format("The family weight \"{}\" must be a number.", it.key()));
    }
    weights.set(it.key(), it->get<double>());
  }
  return weights;
}

// The test for `max_rules <= 1` comes before the subtraction, so the smallest integer cannot
// overflow: 4 gives 3 filters, 2 gives 1, and 1 or less gives 0. A null `family_weights` is
// replaced by an empty table, so the methods can dereference the pointer unchecked.
Space::Space(const DataTraits& data, const std::vector<std::string>& blocks, std::string_view side,
             std::int64_t max_rules, std::shared_ptr<FamilyWeights> family_weights)
    : triggers_(usable(TRIGGERS, blocks, data)),
      filters_(usable(FILTERS, blocks, data)),
      side_(side == "long" || side == "short" || side == "both" ? side : "both"),
      max_filters_(max_rules <= 1 ? 0 : std::min<std::int64_t>(3, max_rules - 1)),
      family_weights_(family_weights ? std::move(family_weights) : std::make_shared<FamilyWeights>()) {
  // The fallback ignores blocks and data, so that a draw has something to pick from. Filters have
  // none and may stay empty.
  if (triggers_.empty()) triggers_ = common::Json::array({"ema_cross", "donchian", "pullback"});
}

double Space::trigger_weight(std::string_view type) const {
  return family_weights_->get(trigger_gene(type).family).value_or(1.0);
}

std::string Space::pick_trigger(Rng& rng) const {
  // One weight per trigger in list order, because the draw pairs them by position. With "run" at
  // 2.0 and "turn" unset, the fallback list gives 2.0, 2.0, 1.0.
  std::vector<double> weights;
  double total = 0.0;
  for (const auto& name : triggers_) {
    weights.push_back(trigger_weight(name.get_ref<const std::string&>()));
    total += weights.back();
  }
  // The generator would pick past the list or fail on such weights: say why instead.
  if (!(total > 0.0) || !std::isfinite(total)) {
    // The negated comparison also catches NaN, for which `total > 0.0` is false. Throwing here,
    // before the draw, leaves the generator's state untouched.
    throw common::ValueError(fmt::format(
        "The family weights give the usable triggers a total weight of {}; it must be above 0 and finite.",
        common::float_repr(total)));
  }
  return picked(triggers_, rng.choices(triggers_, weights)).get<std::string>();
}

common::Json Space::to_json() const {
  return common::Json{{"triggers", triggers_},
                      {"filters", filters_},
                      {"side", side_},
                      {"max_filters", max_filters_},
                      {"family_weights", family_weights_->to_json()}};
}

}  // namespace marnix
