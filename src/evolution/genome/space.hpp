// The genes one evolution run may use: the triggers and filters of the blocks switched on
// that the market's data supports, the sides, the filter limit and the trigger weights.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value/json.hpp"
#include "evolution/genome/genes.hpp"
#include "evolution/genome/rng.hpp"

namespace marnix {

// The drawing weight of each trigger family ("run", "turn"), in the order first set. The
// run rewrites it between generations, and every space holding it sees the new weights.
class FamilyWeights {
 public:
  std::optional<double> get(std::string_view family) const;
  void set(std::string_view family, double weight);
  common::Json to_json() const;
  // A record of family -> number; ValueError naming a weight that is no number.
  static FamilyWeights from_json(const common::Json& record);

 private:
  std::vector<std::pair<std::string, double>> weights_;
};

class Space {
 public:
  // `blocks` empty means all of BLOCKS; a `side` other than "long", "short" or "both" gives
  // "both"; `max_rules` m allows max(0, min(3, m - 1)) filters.
  Space(const DataTraits& data, const std::vector<std::string>& blocks, std::string_view side,
        std::int64_t max_rules, std::shared_ptr<FamilyWeights> family_weights);

  // Trigger and filter types, as lists of texts in catalog order; triggers never empty.
  const common::Json& triggers() const { return triggers_; }
  const common::Json& filters() const { return filters_; }
  const std::string& side() const { return side_; }
  std::int64_t max_filters() const { return max_filters_; }
  const std::shared_ptr<FamilyWeights>& family_weights() const { return family_weights_; }

  // The weight of the trigger's family, 1.0 when the weights have none for it;
  // ValueError for a type outside the catalog.
  double trigger_weight(std::string_view type) const;
  // One weighted pick among `triggers`; ValueError when the weights do not sum above 0.
  std::string pick_trigger(Rng& rng) const;

  // {"triggers", "filters", "side", "max_filters", "family_weights"}.
  common::Json to_json() const;

 private:
  common::Json triggers_ = common::Json::array();
  common::Json filters_ = common::Json::array();
  std::string side_;
  std::int64_t max_filters_ = 0;
  std::shared_ptr<FamilyWeights> family_weights_;
};

}  // namespace marnix
