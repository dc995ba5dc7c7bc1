// The band's vega at one minute, the delta-range strike sets and their vega totals.
#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/value/json.hpp"
#include "common/text/text.hpp"
#include "common/numbers/numbers.hpp"
#include "option_data/quendal.hpp"
#include "option_tools/greeks/greek_tools.hpp"

namespace tolvex {

namespace {

// Zero is treated as no value for bids, asks, volume, open interest and the centre.
bool usable(double v) { return !quendal::is_null(v) && v != 0.0; }

// Makes the indexing in add_quotes valid: a column with fewer entries than strikes throws, and
// extra entries are tolerated.
const quendal::Column& checked(const quendal::Column& col, std::size_t strikes, const char* group, const char* field) {
  if (col.size() < strikes) {
    throw common::ValueError(fmt::format("The {} column {} is shorter than the strikes.", group, field));
  }
  return col;
}

// A live quote: a two-sided book when there is a bid column entry, else traded volume.
bool fresh(double bid, double ask, double volume) {
  // Volume decides only when the bid is null. A bid of 0 means one side of the book is empty, so
  // the quote is not fresh even if there was volume.
  if (quendal::is_null(bid)) return usable(volume);
  return usable(bid) && usable(ask);
}

// What the vega calculations need for one minute. centre is the number used for computing,
// centre_json the form shown in the reply.
struct Band {
  double centre = 0.0;
  Json centre_json;
  std::vector<double> strikes;  // in band_indices order
  std::vector<dunmere::BandQuote> quotes;
};

// Appends one side's quotes for the strikes already in b.strikes, so the band must be chosen
// before the call. A null open interest becomes 0, while price and IV are passed on as stored,
// even when null.
void add_quotes(const ChainSnapshot& s, const quendal::Side& side, const char* group, dunmere::OptionType type,
                Band& b) {
  const std::size_t n = s.strikes.size();
  const auto& ltp = checked(side.ltp, n, group, "ltp");
  const auto& oi = checked(side.oi, n, group, "oi");
  const auto& iv = checked(side.iv, n, group, "iv");
  const auto& bid = checked(side.bid, n, group, "bid");
  const auto& ask = checked(side.ask, n, group, "ask");
  const auto& volume = checked(side.volume, n, group, "volume");
  for (std::size_t j = 0; j < n; ++j) {
    const double K = s.strikes[j];
    // Exact comparison works here because the band's strikes were copied from this same list.
    if (std::find(b.strikes.begin(), b.strikes.end(), K) == b.strikes.end()) continue;
    b.quotes.push_back(dunmere::BandQuote{K, type, ltp[j], usable(oi[j]) ? oi[j] : 0.0,
                                          fresh(bid[j], ask[j], volume[j]), iv[j]});
  }
}

// The centre, the band around it (or around ATM when the centre is not listed) and its quotes.
Band band_of(const ChainSnapshot& s, std::int64_t n, std::optional<double> centre) {
  // Settles the centre first, then the strikes, then the quotes, since each step reads the one
  // before.
  Band b;
  const std::int64_t atm = atm_i(s);
  if (centre && usable(*centre)) {
    b.centre = *centre;
    b.centre_json = *centre;
  } else {
    b.centre = s.strikes.at(static_cast<std::size_t>(atm));
    b.centre_json = strike_json(s, b.centre);
  }
  const auto listed = std::find(s.strikes.begin(), s.strikes.end(), b.centre);
  // A requested centre of 24010 that is not listed still stays in b.centre, but the strikes are
  // taken around the ATM position.
  const std::int64_t index = listed != s.strikes.end() ? listed - s.strikes.begin() : atm;
  for (std::size_t i : dunmere::band_indices(s.strikes, index, n)) b.strikes.push_back(s.strikes[i]);
  add_quotes(s, s.ce, "ce", dunmere::OptionType::kCall, b);
  add_quotes(s, s.pe, "pe", dunmere::OptionType::kPut, b);
  return b;
}

// Any name other than delta selects vega; broker_column follows the same rule, so the two stay
// paired.
const quendal::Column& own_list(const quendal::SideGreeks& g, GreekName name) {
  return name == GreekName::delta ? g.delta : g.vega;
}

const std::optional<quendal::Column>& broker_column(const quendal::Side& side, GreekName name) {
  return name == GreekName::delta ? side.bdelta : side.bvega;
}

// One bound of the range: a decimal number, or the spelled non-finite values "nan", "inf"
// and "infinity" (any case), which the clamps then settle.
std::optional<double> bound_of(std::string_view part) {
  std::string t = common::ascii_lower(common::strip(part));
  // Strips one leading plus for the spelled values only; the decimal parser gets the part
  // unchanged.
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  if (t == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (t == "inf" || t == "infinity") return std::numeric_limits<double>::infinity();
  return common::parse_decimal(part);
}

// The texts of a delta range: exactly two parts around "-", each a number.
std::optional<DeltaRange> read_range(const std::string& text) {
  const std::size_t dash = text.find('-');
  // A second dash rejects the text, so neither negative bounds nor exponents such as 1e-3 can be
  // given.
  if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return std::nullopt;
  const std::optional<double> lo = bound_of(std::string_view(text).substr(0, dash));
  const std::optional<double> hi = bound_of(std::string_view(text).substr(dash + 1));
  if (!lo || !hi) return std::nullopt;
  return DeltaRange{*lo, *hi};
}

}  // namespace

// The lot enters the weight only in "oi" mode; otherwise the weight is 1 and the result is per
// unit.
VegaPoint _vega_point(const ChainSnapshot& s, std::int64_t n, std::string_view mode, std::optional<double> centre) {
  Band b = band_of(s, n, centre);
  const double weight = mode == "oi" ? static_cast<double>(s.lot) : 1.0;
  const auto [calls, puts] = dunmere::vega_lines(b.quotes, forward(s), expiry_years(s), quendal::rate(), b.strikes,
                                                 b.centre, weight, mode);
  return VegaPoint{calls, puts, std::move(b.centre_json)};
}

// The mode argument is unnamed and has no effect: the result is always lot weighted and uses
// "otm". start_iv supplies the IVs that the change is measured from.
std::pair<double, double> _vega_change_point(const ChainSnapshot& s, std::int64_t n, std::string_view,
                                             std::optional<double> centre, const IvMap& start_iv) {
  const Band b = band_of(s, n, centre);
  return dunmere::vega_change(b.quotes, start_iv, forward(s), expiry_years(s), quendal::rate(), b.strikes, b.centre,
                              static_cast<double>(s.lot), "otm");
}

DeltaRange _delta_range(const Json& params) {
  const Json& knob = common::get(params, "delta");
  const std::string text = common::is_empty(knob) ? std::string("0.05-0.60") : common::py_str(knob);
  DeltaRange r = read_range(text).value_or(DeltaRange{});
  // The argument order settles NaN: min and max return their first argument when a comparison
  // fails, so a NaN low bound ends as 0.01 and a NaN high bound as 0.05. Infinity is cut to 0.9 or
  // 0.99.
  r.lo = std::max(0.01, std::min(r.lo, 0.9));
  r.hi = std::max(0.05, std::min(r.hi, 0.99));
  // A reversed or empty range, such as 0.7-0.3, is replaced as a whole by the default instead of
  // being swapped.
  if (r.lo < r.hi) return r;
  return DeltaRange{};
}

// Broker values are used only when asked for and present; otherwise the computed greeks are
// returned, so callers need no fallback of their own.
GreekList _greek(const ChainSnapshot& s, dunmere::OptionType side, GreekName name, GreekSource source) {
  const quendal::Greeks& g = greeks(s);
  const quendal::Column& own = own_list(side == dunmere::OptionType::kCall ? g.ce : g.pe, name);
  if (source != GreekSource::broker) return GreekList::own(own);
  const auto& broker = broker_column(side == dunmere::OptionType::kCall ? s.ce : s.pe, name);
  if (!broker || broker->empty()) return GreekList::own(own);
  // The merged list has the shorter of the two lengths, so it may cover fewer entries than there
  // are strikes.
  const std::size_t n = std::min(broker->size(), own.size());
  std::vector<double> merged(n);
  // Only null entries are filled from the computed list; a broker value of 0 is kept.
  for (std::size_t i = 0; i < n; ++i) merged[i] = quendal::is_null((*broker)[i]) ? own[i] : (*broker)[i];
  return GreekList::merged(std::move(merged));
}

// Picks both sets by the deltas of one source, so a broker choice affects which strikes are taken
// as well as their vega.
StrikeSets _vega_band(const ChainSnapshot& s, double lo, double hi, GreekSource source) {
  const GreekList ce = _greek(s, dunmere::OptionType::kCall, GreekName::delta, source);
  const GreekList pe = _greek(s, dunmere::OptionType::kPut, GreekName::delta, source);
  auto [calls, puts] = dunmere::delta_band(s.strikes, ce.values(), pe.values(), lo, hi);
  return StrikeSets{std::move(calls), std::move(puts)};
}

// Adds up vega over the given strikes without open interest or lot. Calls and puts stay separate
// so that change_record can subtract a base from each.
std::pair<double, double> _vega_totals(const ChainSnapshot& s, std::span<const double> calls,
                                       std::span<const double> puts, GreekSource source) {
  const GreekList cv = _greek(s, dunmere::OptionType::kCall, GreekName::vega, source);
  const GreekList pv = _greek(s, dunmere::OptionType::kPut, GreekName::vega, source);
  const double c = dunmere::vega_of(s.strikes, cv.values(), calls);
  const double p = dunmere::vega_of(s.strikes, pv.values(), puts);
  return {c, p};
}

}  // namespace tolvex
