// The host entries of the strategy report, the look-ahead audit and the guides.
#include <fmt/format.h>

#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/judge/gene_args.hpp"
#include "evolution/marnix.hpp"
#include "evolution/report/report_steps.hpp"

namespace marnix::detail {

namespace {

using common::Json;

// Every figure of a statistics record; ValueError naming a missing or unreadable key.
TradeStats full_stats_arg(const Json& args, std::size_t i, std::string_view name) {
  const Json& s = common::arg(args, i);
  const std::string what = fmt::format("statistics record \"{}\"", name);
  TradeStats out;
  out.trades = gene_int(s, "trades", what);
  out.win = gene_float(s, "win", what);
  out.pf = gene_float(s, "pf", what);
  out.exp = gene_float(s, "exp", what);
  out.total = gene_float(s, "total", what);
  out.dd = gene_float(s, "dd", what);
  out.t = gene_float(s, "t", what);
  out.wilsonLow = gene_float(s, "wilsonLow", what);
  out.avgWin = gene_float(s, "avgWin", what);
  out.avgLoss = gene_float(s, "avgLoss", what);
  return out;
}

// [a, b, n]: three whole numbers.
Splits parts_arg(const Json& args, std::size_t i) {
  const Json& v = common::arg(args, i);
  const char* sentence = "The argument \"parts\" must be a list of three whole numbers a, b and n.";
  if (!v.is_array() || v.size() != 3) throw common::ValueError(sentence);
  std::int64_t x[3];
  for (std::size_t k = 0; k < 3; ++k) {
    if (!v[k].is_number_integer() && !v[k].is_number_unsigned()) throw common::ValueError(sentence);
    x[k] = common::count_arg(v, k, "parts", 0);
  }
  return {x[0], x[1], x[2]};
}

}  // namespace

void add_report_entries(common::Registry& r) {
  r.add("marnix.full_report", [](const Json& args) {
    const Prepared p = prepare(common::arg(args, 0));
    const double box = common::number_arg(args, 2, "box");
    const Splits parts = parts_arg(args, 3);
    const TradeStats sl = full_stats_arg(args, 4, "sl");
    const TradeStats sc = full_stats_arg(args, 5, "sc");
    return full_report(p.data, common::arg(args, 1), p.cfg, box, parts, sl, sc);
  });
  r.add("marnix.lookahead_audit", [](const Json& args) {
    const Data d = data_from_record(common::arg(args, 0));
    const double box = common::number_arg(args, 2, "box");
    common::Mt19937 rng = mt_at(common::count_arg(args, 3, "seed", 0), 0);
    const std::int64_t checks = common::count_arg(args, 4, "checks", AUDIT_CHECKS);
    return lookahead_audit(d, common::arg(args, 1), box, rng, checks).to_json();
  });
  r.add("marnix.how_to", [](const Json& args) {
    const Data d = data_from_record(common::arg(args, 0));
    return how_to(d, common::arg(args, 1), common::arg(args, 2), TradeStats{}, common::arg(args, 4),
                  common::number_arg(args, 5, "dd95"));
  });
  r.add("marnix.why_line", [](const Json& args) { return Json(why_line(common::arg(args, 0), common::arg(args, 1))); });
}

}  // namespace marnix::detail
