// Max pain over one expiry's open interest, and the Black-76 forward delta.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/text/text.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The strike records of `strikes` in order, each checked once.
std::vector<const StrikeSides*> sides_of(const OptionChain& chain, std::span<const double> strikes) {
  // The pointers refer into the chain, so it must outlive them and stay unchanged while they are
  // used.
  std::vector<const StrikeSides*> out;
  out.reserve(strikes.size());
  for (double k : strikes) {
    // A NaN or infinite strike is never looked up; it takes the same error path as an absent one.
    auto it = std::isfinite(k) ? chain.find(k) : chain.end();
    if (it == chain.end()) {
      throw common::ValueError("Max pain has no options at strike " + common::float_repr(k) + ".");
    }
    out.push_back(&it->second);
  }
  return out;
}

// What the open contracts pay at settlement s, in coins.
double payout(double s, std::span<const double> strikes, const std::vector<const StrikeSides*>& sides) {
  double total = 0.0;
  for (std::size_t i = 0; i < strikes.size(); ++i) {
    const double k = strikes[i];
    const std::optional<ContractFigures>& c = sides[i]->call;
    const std::optional<ContractFigures>& p = sides[i]->put;
    // Dividing by s turns dollars into coins. With 10 calls at 100 and 5 puts at 120, settlement
    // at 110 pays 10 x 10 / 110 + 10 x 5 / 110, about 1.364. Open interest that is not finite is
    // skipped, as one NaN would spoil the whole sum.
    if (c && std::isfinite(c->oi) && s > k) total += (s - k) * c->oi / s;
    if (p && std::isfinite(p->oi) && s < k) total += (k - s) * p->oi / s;
  }
  return total;
}

// One side of a host record: none when empty, else its "oi".
std::optional<ContractFigures> side_of(const Json& record, const char* side, const std::string& strike) {
  const Json& entry = common::get(record, side);
  if (common::is_empty(entry)) return std::nullopt;
  const std::string name = std::string(side) == "C" ? "call" : "put";
  if (!entry.is_object()) {
    throw common::ValueError("The " + name + " at strike " + strike + " must be a record.");
  }
  if (!entry.contains("oi")) throw common::ValueError("The " + name + " at strike " + strike + " has no \"oi\".");
  // Text and null are refused here, but a NaN counts as a number and passes; payout then leaves it
  // out.
  const std::optional<double> oi = common::number_of(entry["oi"]);
  if (!oi) throw common::ValueError("The \"oi\" of the " + name + " at strike " + strike + " is not a number.");
  // Max pain reads only the open interest, so the other two figures stay NaN.
  return ContractFigures{*oi, kNaN, kNaN};
}

}  // namespace

// Only an exact "C" is a call; any other text, "c" included, counts as a put.
OptionKind option_kind(std::string_view text) { return text == "C" ? OptionKind::kCall : OptionKind::kPut; }

double _ncdf(double x) { return 0.5 * (1 + std::erf(x / std::sqrt(2.0))); }

double _delta(double fwd, double strike, double t, double iv, OptionKind kind) {
  // The negated comparisons also catch NaN, for which x > 0 is false. Written as x <= 0, they
  // would let NaN through.
  if (!(fwd > 0) || !(strike > 0) || !(t > 0) || !(iv > 0)) return kNaN;
  // With forward and strike 100, t 1 and iv 0.2, d1 is 0.02 / 0.2 = 0.1, giving about 0.540 for
  // the call and -0.460 for the put.
  const double d1 = (std::log(fwd / strike) + 0.5 * iv * iv * t) / (iv * std::sqrt(t));
  if (kind == OptionKind::kCall) return _ncdf(d1);
  return _ncdf(d1) - 1;
}

// Each strike serves both as a possible settlement and as a place where contracts are open. payout
// divides by the settlement, so the caller must keep zero out, as max_pain_json does.
MaxPain max_pain(const OptionChain& chain, std::span<const double> strikes) {
  const std::vector<const StrikeSides*> sides = sides_of(chain, strikes);
  MaxPain out;
  out.pain.reserve(strikes.size());
  for (double s : strikes) {
    const double total = payout(s, strikes, sides);
    // A strike named twice keeps its first place.
    auto seen = std::find_if(out.pain.begin(), out.pain.end(), [s](const auto& e) { return e.first == s; });
    if (seen == out.pain.end()) {
      out.pain.emplace_back(s, total);
    } else {
      seen->second = total;
    }
  }
  double least = 0.0;
  for (const auto& [s, total] : out.pain) {
    // The first entry is taken whatever its total, so the starting zero is never compared. The
    // strict less-than lets the earlier strike win a tie.
    if (!out.best || total < least) {
      out.best = s;
      least = total;
    }
  }
  return out;
}

Json max_pain_json(const Json& chain, const Json& strikes) {
  if (!strikes.is_array()) throw common::ValueError("The argument \"strikes\" must be a list of finite numbers.");
  OptionChain typed;
  std::vector<double> values;
  std::vector<std::pair<double, std::string>> keys;  // each value's first text
  for (const Json& strike : strikes) {
    const std::optional<double> k = common::number_of(strike);
    if (!k || !std::isfinite(*k)) throw common::ValueError("The argument \"strikes\" must be a list of finite numbers.");
    // The text form is the chain key, so 100 looks up "100" and 100.0 looks up "100.0".
    const std::string key = common::py_str(strike);
    // Each payout is divided by its settlement price.
    if (!(*k > 0)) throw common::ValueError("The strike " + key + " must be above zero.");
    const Json& record = common::get(chain, key);
    if (!record.is_object()) throw common::ValueError("The chain has no record for strike " + key + ".");
    // Strikes equal in value but not in text share one entry, and the last record wins. For [100,
    // 100.0] the record "100.0" replaces "100", while the result is still keyed "100".
    typed[*k] = StrikeSides{side_of(record, "C", key), side_of(record, "P", key)};
    values.push_back(*k);
    keys.emplace_back(*k, key);
  }
  const MaxPain result = max_pain(typed, values);
  auto text_of = [&keys](double v) {
    // The search cannot miss, because every settlement in the result came from values, which is
    // filled together with keys.
    return std::find_if(keys.begin(), keys.end(), [v](const auto& e) { return e.first == v; })->second;
  };
  Json pain = Json::object();
  for (const auto& [s, total] : result.pain) pain[text_of(s)] = total;
  Json best = nullptr;
  if (result.best) {
    const double b = *result.best;
    // Returns the caller's own element rather than the double, so an integer strike stays an
    // integer.
    best = *std::find_if(strikes.begin(), strikes.end(), [b](const Json& j) { return common::number_of(j) == b; });
  }
  return Json::array({best, pain});
}

}  // namespace zephrin
