// The host entries of request preparation, the split, the trade plan and the back-test.
#include "common/entries/entry_args.hpp"
#include "common/entries/registry.hpp"
#include "evolution/marnix.hpp"

namespace marnix::detail {

void add_backtest_entries(common::Registry& r) {
  using common::Json;
  // Only the bar count and the settled configuration go back, not the bars, so a later
  // "marnix.trade_plan" call must bring its own data record.
  r.add("marnix.prepare", [](const Json& args) {
    const Prepared p = prepare(common::arg(args, 0));
    return Json::array({p.data.n(), p.cfg});
  });
  r.add("marnix.splits", [](const Json& args) {
    const Splits s = splits(common::count_arg(args, 0, "n", 0));
    return Json::array({s.a, s.b, s.n});
  });
  // The arguments are data record, strategy, box, configuration and statistics; the first and
  // third are read before the plan is built, so their errors come first.
  r.add("marnix.trade_plan", [](const Json& args) {
    const Data d = data_from_record(common::arg(args, 0));
    const double box = common::number_arg(args, 2, "box");
    return trade_plan(d, common::arg(args, 1), box, common::arg(args, 3), plan_stats_from_record(common::arg(args, 4)));
  });
  r.add("marnix.evaluate", [](const Json& args) { return evaluate(common::arg(args, 0)); });
}

}  // namespace marnix::detail
