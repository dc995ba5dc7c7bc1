/*
 * Registers the candle-data entries by name, each taking a JSON argument list and giving a JSON
 * reply, and calls the functions that add the other groups. A series entry builds a Data from
 * argument 0, converts any further arguments, runs one Data method and copies the result into the
 * reply. The handlers hold no candles between calls: each request brings its own record.
 */
#include <string>

#include "common/entries/entry_args.hpp"
#include "common/entries/registry.hpp"
#include "evolution/genome/genome_entries.hpp"
#include "evolution/marnix.hpp"

namespace marnix {

namespace detail {
// These four are declared here, not in an included header, so a definition must match the name,
// namespace and parameter exactly or the program fails to link.
void add_judge_entries(common::Registry& r);
void add_backtest_entries(common::Registry& r);
void add_report_entries(common::Registry& r);
void add_run_entries(common::Registry& r);
}

namespace {

using common::Json;

Data data_arg(const Json& args) { return data_from_record(common::arg(args, 0)); }

// The label carries the argument's name into the error text, as in: The argument "n" must be a
// number, not None.
SeriesArg series_arg(const Json& args, std::size_t i, const char* name) {
  return SeriesArg::from_json(common::arg(args, i), std::string("argument \"") + name + "\"");
}

// A series entry of one period argument: marnix.data_<name>(data, n).
template <class Method>
void add_period_entry(common::Registry& r, const std::string& name, Method method) {
  // The member pointer is captured by value because the handler outlives this call.
  r.add("marnix.data_" + name, [method](const Json& args) {
    const Data d = data_arg(args);
    return Json(*(d.*method)(series_arg(args, 1, "n")));
  });
}

void add_series_entries(common::Registry& r) {
  r.add("marnix.data_lists", [](const Json& args) {
    const Data d = data_arg(args);
    const auto lists = d.lists();
    return Json::array({lists->o, lists->h, lists->l, lists->c, lists->atr, mask_json(lists->force)});
  });
  add_period_entry(r, "ema", &Data::ema);
  add_period_entry(r, "sma_v", &Data::sma_v);
  add_period_entry(r, "rsi", &Data::rsi);
  add_period_entry(r, "hh", &Data::hh);
  add_period_entry(r, "ll", &Data::ll);
  add_period_entry(r, "lowest", &Data::lowest);
  add_period_entry(r, "highest", &Data::highest);
  // Registered by hand because `atr` is overloaded, which leaves the helper unable to deduce its
  // address. A null or omitted period selects the form without arguments.
  r.add("marnix.data_atr", [](const Json& args) {
    const Data d = data_arg(args);
    const Json& n = common::arg(args, 1);
    return Json(*(n.is_null() ? d.atr() : d.atr(series_arg(args, 1, "n"))));
  });
  r.add("marnix.data_macd", [](const Json& args) {
    const Data d = data_arg(args);
    // `f` and `s` are converted in statements of their own because C++ does not fix the order in
    // which call arguments are evaluated. If both are bad, the error names "f".
    const SeriesArg f = series_arg(args, 1, "f");
    const SeriesArg s = series_arg(args, 2, "s");
    const auto m = d.macd(f, s, series_arg(args, 3, "g"));
    return Json::array({m->first, m->second});
  });
  r.add("marnix.data_bbwidth_rank", [](const Json& args) {
    const Data d = data_arg(args);
    const auto b = d.bbwidth_rank(series_arg(args, 1, "n"));
    return Json::array({b->upper, b->lower, b->rank});
  });
  r.add("marnix.data_supertrend", [](const Json& args) {
    const Data d = data_arg(args);
    const SeriesArg p = series_arg(args, 1, "p");
    return Json(*d.supertrend(p, series_arg(args, 2, "m")));
  });
  r.add("marnix.data_renko", [](const Json& args) {
    const Data d = data_arg(args);
    return Json(*d.renko(common::number_arg(args, 1, "box")));
  });
  // The temporary Data lives to the end of the full expression, long enough for the series to be
  // copied into the reply.
  r.add("marnix.data_vwap", [](const Json& args) { return Json(*data_arg(args).vwap()); });
  r.add("marnix.data_opening_range", [](const Json& args) {
    const Data d = data_arg(args);
    const auto range = d.opening_range(series_arg(args, 1, "k"));
    return Json::array({range->first, range->second});
  });
}

}  // namespace

// A group that is declared above but not called here still compiles, yet this function leaves its
// names out of the registry.
void register_host_entries(common::Registry& r) {
  r.add("marnix.data", [](const Json& args) { return data_record(data_from_record(common::arg(args, 0))); });
  add_series_entries(r);
  detail::add_judge_entries(r);
  detail::add_backtest_entries(r);
  detail::add_report_entries(r);
  detail::add_run_entries(r);
  register_genome_entries(r);
  register_rule_entries(r);
}

}  // namespace marnix
