// Today's breadth during the session: live prices judged against the summary's per-stock
// levels, and the McClellan state moved one step with today's counts. Pure functions.
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "breadth/fendrel.hpp"
#include "common/errors.hpp"

namespace fendrel {

namespace {

// A price or level: null stays null; anything else must be a number.
std::optional<double> number_or_null(const Json& v, const char* what) {
  if (v.is_number_float()) return v.get_ref<const double&>();  // a summary's levels, most prices
  if (v.is_null()) return std::nullopt;
  const auto n = common::number_of(v);
  if (!n) throw common::ValueError(std::string(what) + " must be a number.");
  return n;
}

// The summary's "stock" map by symbol. A summary lists its stocks in ascending order, so a
// binary search of the record's own members serves; another order gets a hash index.
class StockLevels {
 public:
  explicit StockLevels(const Json& base) {
    const Json& stock = common::get(base, "stock");
    if (!stock.is_object()) throw common::ValueError("The breadth summary has no \"stock\" levels.");
    members_ = &static_cast<const Json::object_t::Container&>(stock.get_ref<const Json::object_t&>());
    sorted_ = std::is_sorted(members_->begin(), members_->end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!sorted_) {
      index_.reserve(members_->size());
      for (const auto& member : *members_) index_.emplace(member.first, &member.second);
    }
  }
  // The levels of `symbol`, or null when it is not listed.
  const Json* find(std::string_view symbol) const {
    if (!sorted_) {
      auto it = index_.find(symbol);
      return it == index_.end() ? nullptr : it->second;
    }
    auto it = std::lower_bound(members_->begin(), members_->end(), symbol,
                               [](const auto& member, std::string_view s) { return member.first < s; });
    return it != members_->end() && it->first == symbol ? &it->second : nullptr;
  }

 private:
  const Json::object_t::Container* members_ = nullptr;
  bool sorted_ = true;
  std::unordered_map<std::string_view, const Json*> index_;
};

struct Tally {
  Json highs = Json::array();
  Json lows = Json::array();
  std::int64_t above[DMA.size()] = {};
  std::int64_t counted[DMA.size()] = {};
};

// One live row's part of the tally.
void count_row(const Json& row, const StockLevels& stock, Tally& t) {
  // One walk over the row's members finds both keys.
  const Json* symbol = nullptr;
  const Json* price_value = &common::null_json();
  if (row.is_object()) {
    for (const auto& member : row.get_ref<const Json::object_t&>()) {
      if (member.first == "symbol") symbol = &member.second;
      if (member.first == "price") price_value = &member.second;
    }
  }
  if (!symbol) throw common::ValueError("Each live breadth row needs a \"symbol\".");
  const auto price = number_or_null(*price_value, "A live price");
  const Json* levels = symbol->is_string() ? stock.find(symbol->get_ref<const std::string&>()) : nullptr;
  if (!price || !levels || common::is_empty(*levels)) return;
  if (!levels->is_array() || levels->size() < 2) {
    throw common::ValueError("The breadth levels of a stock need at least a high and a low.");
  }
  const auto hi = number_or_null((*levels)[0], "A breadth level");
  const auto lo = number_or_null((*levels)[1], "A breadth level");
  if (hi && *price > *hi) t.highs.push_back(*symbol);
  if (lo && *price < *lo) t.lows.push_back(*symbol);
  for (std::size_t k = 0; k < DMA.size() && k + 2 < levels->size(); ++k) {
    const auto mean = number_or_null((*levels)[k + 2], "A breadth level");
    if (!mean) continue;
    ++t.counted[k];
    if (*price > *mean) ++t.above[k];
  }
}

}  // namespace

Json live_stats(const Json& rows, const Json& base) {
  if (common::is_empty(base)) return Json::object();
  if (!base.is_object()) throw common::ValueError("The breadth summary must be a record.");
  if (!rows.is_array()) throw common::ValueError("Live breadth rows must be a list.");
  const StockLevels stock(base);
  Tally t;
  for (const Json& row : rows) count_row(row, stock, t);
  Json out = {{"newHigh", t.highs.size()}, {"newLow", t.lows.size()}, {"highs", std::move(t.highs)}, {"lows", std::move(t.lows)}};
  for (std::size_t k = 0; k < DMA.size(); ++k) {
    out["above" + std::to_string(DMA[k])] =
        t.counted[k] ? _r((100.0 * static_cast<double>(t.above[k])) / static_cast<double>(t.counted[k]), 1) : Json(nullptr);
  }
  for (std::size_t k = 0; k < DMA.size(); ++k) out["base" + std::to_string(DMA[k])] = t.counted[k];
  return out;
}

Json mcclellan_now(const Json& base, double adv, double dec) {
  if (common::is_empty(base)) return nullptr;
  const Json& ema = common::get(base, "ema");
  if (common::is_empty(ema) || adv + dec == 0) return nullptr;
  if (!ema.is_array() || ema.size() != 3) {
    throw common::ValueError("The breadth summary's McClellan state must hold three numbers.");
  }
  const auto e19 = common::number_of(ema[0]);
  const auto e39 = common::number_of(ema[1]);
  const auto summation = common::number_of(ema[2]);
  if (!e19 || !e39 || !summation) throw common::ValueError("The breadth summary's McClellan state must hold three numbers.");
  const double rana = (adv - dec) / (adv + dec) * 1000;
  const double a = *e19 + 0.1 * (rana - *e19);
  const double b = *e39 + 0.05 * (rana - *e39);
  return {{"osc", _r(a - b, 2)}, {"sum", _r((*summation + a) - b, 1)}};
}

}  // namespace fendrel
