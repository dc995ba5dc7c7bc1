// A genome in plain words: the buy and sell sentences of its trigger and filters, its stop
// and exits, its display name, and the label of a timeframe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/value/json.hpp"

namespace marnix {

enum class Side { kBuy, kSell };

// {"buy", "sell", "stop", "exits"}: buy is empty for a short-only genome, sell for a
// long-only one; two to four exits.
struct RuleTexts {
  std::vector<std::string> buy;
  std::vector<std::string> sell;
  std::string stop;
  std::vector<std::string> exits;

  common::Json to_json() const;
};

// Minutes after midnight as "HH:MM", wrapping past either end of the day.
std::string _hhmm(std::int64_t minutes);

// One gene's sentence for a side; a type the texts do not know is its own name. ValueError
// when the record lacks a parameter its sentence needs.
std::string describe_trigger(const common::Json& t, Side side = Side::kBuy);
std::string describe_filter(const common::Json& f, Side side = Side::kBuy);

// Every sentence of a genome; ValueError when it lacks a gene or parameter a text needs.
RuleTexts describe(const common::Json& g);

// The trigger's display name with " Rider" (trailing), " Hunter" (a trend or higher-TF
// filter) or " Sniper" (a time window), in that precedence.
std::string name_of(const common::Json& g);

// Seconds as "1D", "4H", "15m", by size alone: 5400 gives "1H".
std::string _tf_name(std::int64_t seconds);

}  // namespace marnix
