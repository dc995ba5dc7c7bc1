#include <initializer_list>
#include <memory>

#include <fmt/format.h>

#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "option_engines/saltor/saltor.hpp"

namespace saltor {

namespace {

using common::arg;

// The side lists a reading needs. The typed form reads an absent list as all null, which
// would pass a snapshot without its OI or prices off as one with none traded.
using Columns = std::initializer_list<const char*>;
constexpr Columns ALL_COLUMNS = {"ltp", "oi", "iv"};
constexpr Columns PRICES = {"ltp"};

ChainSnapshot snapshot_of(const Json& record, Columns needs = ALL_COLUMNS) {
  for (const char* side : {"ce", "pe"}) {
    const Json& rec = common::get(record, side);
    if (!rec.is_object()) continue;  // the engine names a missing side itself
    for (const char* col : needs)
      if (!common::get(rec, col).is_array())
        throw common::ValueError(fmt::format("The chain snapshot has no \"{}.{}\".", side, col));
  }
  return quendal::from_json(record);
}

// A null or empty record stands for no snapshot, and so does a record without strikes:
// the engine's no-data reply comes before any side list is asked for.
SnapshotPtr optional_snapshot(const Json& args, std::size_t i) {
  const Json& r = arg(args, i);
  // Nothing or empty (null, false, an empty list or record, ...), or no strikes: no chain.
  if (common::is_empty(r)) return nullptr;
  if (r.is_object() && common::is_empty(common::get(r, "strikes"))) return nullptr;
  return std::make_shared<const ChainSnapshot>(snapshot_of(r));
}

// The theta clock's minutes: each is read for its ATM prices.
MinuteSeries series_arg(const Json& args, std::size_t i) {
  const Json& list = arg(args, i);
  if (list.is_null()) return {};
  if (!list.is_array()) throw common::ValueError("The minutes must be a list of snapshots.");
  MinuteSeries out;
  out.reserve(list.size());
  for (const Json& s : list) out.push_back(std::make_shared<const ChainSnapshot>(snapshot_of(s, PRICES)));
  return out;
}

std::vector<double> numbers_arg(const Json& args, std::size_t i, std::string_view name) {
  const Json& list = arg(args, i);
  if (!list.is_array()) throw common::ValueError(std::string(name) + " must be a list.");
  std::vector<double> out;
  out.reserve(list.size());
  for (const Json& v : list) {
    if (v.is_null()) {
      out.push_back(quendal::NULL_VALUE);
      continue;
    }
    const auto x = common::number_of(v);
    if (!x) throw common::ValueError(std::string(name) + " must hold numbers or nulls.");
    out.push_back(*x);
  }
  return out;
}

double number_or(const Json& args, std::size_t i, std::string_view name, double def) {
  return common::optional_number_arg(args, i, name).value_or(def);
}

Json optional_json(std::optional<double> v) { return common::or_null(v); }

void add_reading_entries(common::Registry& r) {
  r.add("saltor.oi_pull", [](const Json& a) {
    const std::vector<double> strikes = numbers_arg(a, 0, "strikes");
    const std::vector<double> ce_oi = numbers_arg(a, 1, "ce_oi");
    const std::vector<double> pe_oi = numbers_arg(a, 2, "pe_oi");
    const OiPull p = oi_pull(strikes, ce_oi, pe_oi);
    Json share = Json::array();
    for (double v : p.share) share.push_back(v);
    Json out = Json::object();
    out["share"] = std::move(share);
    out["maxPain"] = optional_json(p.maxPain);
    return out;
  });
  r.add("saltor.atm_iv", [](const Json& a) { return optional_json(atm_iv(snapshot_of(arg(a, 0), {"iv"}))); });
  r.add("saltor.pin_probabilities", [](const Json& a) {
    const std::vector<double> strikes = numbers_arg(a, 0, "strikes");
    const double S = common::number_arg(a, 1, "S");
    const double iv = common::number_arg(a, 2, "iv");
    const auto pin = pin_probabilities(strikes, S, iv, common::number_arg(a, 3, "T"));
    return Json(pin);
  });
  r.add("saltor.gamma_view", [](const Json& a) {
    const ChainSnapshot snap = snapshot_of(arg(a, 0), {"oi", "iv"});
    const double rate = common::number_arg(a, 1, "rate");
    return gamma_view(snap, rate, common::optional_number_arg(a, 2, "em"));
  });
}

void add_clock_entries(common::Registry& r) {
  r.add("saltor.straddle_time_value", [](const Json& a) {
    const StraddlePair p = straddle_time_value(snapshot_of(arg(a, 0), PRICES));
    return Json::array({optional_json(p.straddle), optional_json(p.timeValue)});
  });
  r.add("saltor.theta_clock", [](const Json& a) {
    const MinuteSeries series = series_arg(a, 0);
    return theta_clock(series, common::number_arg(a, 1, "rate"));
  });
  r.add("saltor.hero_zero", [](const Json& a) {
    const ChainSnapshot snap = snapshot_of(arg(a, 0), PRICES);
    const double iv = common::number_arg(a, 1, "iv");
    const double T = common::number_arg(a, 2, "T");
    const double rate = common::number_arg(a, 3, "rate");
    const double max_premium = common::number_arg(a, 4, "max_premium");
    // An explicit null lifts the limit; an absent count keeps the default.
    std::optional<std::int64_t> count;
    if (!(a.is_array() && a.size() > 5 && a[5].is_null())) count = common::count_arg(a, 5, "count", 8);
    return hero_zero(snap, iv, T, rate, max_premium, count);
  });
}

}  // namespace

void register_host_entries(common::Registry& r) {
  r.add("saltor.analyze", [](const Json& a) {
    // Without a snapshot with strikes the reply is no data, whatever the other arguments
    // hold; only a snapshot with strikes has its minutes and knobs read, left to right.
    const SnapshotPtr snap = optional_snapshot(a, 0);
    if (!snap) return analyze(nullptr, MinuteSeries{}, AnalyzeOptions{});
    const MinuteSeries series = series_arg(a, 1);
    AnalyzeOptions opt;
    opt.rate = number_or(a, 2, "rate", opt.rate);
    opt.max_premium = number_or(a, 3, "max_premium", opt.max_premium);
    opt.each_side = common::count_arg(a, 4, "each_side", opt.each_side);
    opt.now = common::optional_number_arg(a, 5, "now");
    return analyze(snap, series, opt);
  });
  add_reading_entries(r);
  add_clock_entries(r);
}

}  // namespace saltor
