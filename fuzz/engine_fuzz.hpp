// One chart engine's analyse(candles, settings) on generated input: a sentence (ValueError)
// is a fine answer; any other exception, a crash, undefined behaviour or a text form that
// answers otherwise than the record form is a finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/entries/registry.hpp"

#include "fuzz_input.hpp"

namespace fuzz_input {

// The settings keys the chart engines read, so generated records reach their branches.
inline constexpr const char* kEngineKeys[] = {
    "blocks", "bodyBlocks", "bodyOnly", "breakAtr", "breakers", "breakout", "days", "gaps", "hidden",
    "invalidation", "keepBroken", "keepMitigated", "left", "length", "lookback", "maxBars",
    "maxDistanceAtr", "maxOverlap", "maxTouches", "minBars", "minChance", "minDisplacement",
    "minGapAtr", "minRsiDiff", "minScore", "perSide", "pivotLeft", "pivotRight", "rangeMinutes",
    "reactAtr", "reactBars", "regular", "right", "sessionStart", "showSwept", "showWeak",
    "signalLength", "sweptBars", "swing", "t1", "t2", "t3", "tolerance", "trendLength", "tzMinutes",
    "volume", "zones"};

using Register = void (*)(common::Registry&);

// The reply text of one form, or "error: sentence" for a refusal; nullopt when the text
// form declines the input.
template <class F>
std::optional<std::string> outcome(F&& run) {
  try {
    return run();
  } catch (const common::ValueError& e) {
    return std::string("error: ") + e.what();
  }
}

// Runs the engine's entry `name` on generated input through its record form and, where
// it has one, its text form (candles read straight from the text): both must agree.
inline int run_engine(const std::uint8_t* data, std::size_t size, Register add, const char* name) {
  static const common::Registry table = [add] {
    common::Registry r;
    add(r);
    return r;
  }();
  Json candle_list;
  Json cfg;
  if (std::optional<Json> given = as_json(data, size)) {
    candle_list = given->is_array() && !given->empty() ? (*given)[0] : *given;
    if (given->is_array() && given->size() > 1) cfg = (*given)[1];
  } else {
    FuzzedDataProvider in(data, size);
    cfg = settings(in, kEngineKeys);
    candle_list = candles(in);
  }
  common::WriteOptions o = common::default_text();
  o.non_finite = common::NonFinite::kNull;
  const Json args = Json::array({candle_list, cfg});
  const std::optional<std::string> record = outcome([&] { return common::dump((*table.find(name))(args), o); });
  const common::TextEntry* text_form = table.find_text(name);
  if (text_form == nullptr) return 0;
  const std::string args_text = common::dump(args, common::compact_text());
  const std::optional<std::string> text = outcome([&] { return (*text_form)(args_text, o); });
  if (text && *text != *record) {
    std::fprintf(stderr, "The text form differs from the record form.\nrecord: %.2000s\ntext:   %.2000s\n",
                 record->c_str(), text->c_str());
    std::abort();
  }
  return 0;
}

}  // namespace fuzz_input
