/*
 * Publishes the screener's functions under "screener." names, so a host can call them with a JSON
 * array of positional arguments. Each entry checks and converts its arguments, calls the plain
 * function and turns the result back into JSON. Registration also adds an exit hook that stops the
 * shared member cache.
 */
#include <cstdint>

#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "common/text/text.hpp"
#include "screener/members.hpp"
#include "screener/screener.hpp"
#include "screener/service/service.hpp"

namespace screener {

namespace {

using SeriesFn = Series (*)(const Series&, std::int64_t);

// Wraps one averaging function, so sma, ema and rma share the same checks. The series is converted
// before the length is looked at, so when both are wrong the error names the series. A null length
// is refused here and never reaches count_arg.
common::Entry series_entry(SeriesFn fn) {
  return [fn](const Json& args) {
    const Series series = series_of(common::arg(args, 0), "series");
    if (common::arg(args, 1).is_null()) throw common::ValueError("The argument \"length\" must be a whole number.");
    return series_json(fn(series, common::count_arg(args, 1, "length", 0)));
  };
}

// Absent or null means the last candle is closed. Only a real boolean is accepted otherwise: 1 is
// refused, not read as true.
NewestBar newest_arg(const Json& args) {
  const Json& v = common::arg(args, 2);
  if (v.is_null()) return NewestBar::closed;
  if (!v.is_boolean()) throw common::ValueError("The argument \"forming\" must be true or false.");
  return v.get<bool>() ? NewestBar::forming : NewestBar::closed;
}

// Any value but null is turned into text, so 5 becomes "5", which move_power scores with the
// neutral factor 1.0.
std::string sensitivity_arg(const Json& args) {
  const Json& v = common::arg(args, 1);
  if (v.is_null()) return "High";
  return common::py_str(v);
}

}  // namespace

void register_host_entries(common::Registry& r) {
  // A member load still asking the exchange must end before ellswin's state is destroyed.
  r.on_exit([] { detail::members_cache().stop(); });
  r.add("screener.sma", series_entry(&sma));
  r.add("screener.ema", series_entry(&ema));
  r.add("screener.rma", series_entry(&rma));
  // Null settings are let through to params; a list or a plain value is refused.
  r.add("screener.params", [](const Json& args) {
    const Json& cfg = common::arg(args, 0);
    if (!cfg.is_object() && !cfg.is_null()) throw common::ValueError("The settings must be a record.");
    return params(cfg);
  });
  // The engine has two forms: one takes parsed JSON, the other reads the request text itself. Both
  // must pass the same arguments to engine, or the same call would give different rows depending
  // on the form used.
  r.add(
      "screener.engine",
      [](const Json& args) { return engine(common::arg(args, 0), common::arg(args, 1), newest_arg(args)); },
      [](std::string_view text, const common::WriteOptions& out) -> std::optional<std::string> {
        // The remaining arguments keep their positions in call->args, so index 1 and newest_arg's
        // index 2 work as in the first form.
        auto call = common::read_candle_call(text, ENGINE_FIELDS);
        if (!call) return std::nullopt;
        return common::dump(engine(call->candles, common::arg(call->args, 1), newest_arg(call->args)), out);
      });
  r.add("screener.grade", [](const Json& args) { return grade(common::arg(args, 0)); });
  r.add("screener.move_power",
        [](const Json& args) { return move_power(common::arg(args, 0), sensitivity_arg(args)); });
  r.add("screener.universe", [](const Json& args) {
    const std::string market = common::text_arg(args, 0, "market");
    const Universe u = universe(market, watchlist_text(common::arg(args, 1)));
    return Json::array({specs_json(u.specs), spec_json(u.benchmark)});
  });
  r.add("screener.parse_watchlist",
        [](const Json& args) { return specs_json(parse_watchlist(watchlist_text(common::arg(args, 0)))); });
  // The local copy shares ownership of the lists, so they stay alive while being written even if a
  // load replaces them meanwhile.
  r.add("screener.sector_members", [](const Json&) {
    const SectorMembers got = sector_members();
    return Json::array({members_json(*got.members), got.live});
  });
  r.add("screener.scan_interval", [](const Json& args) { return scan_interval(common::arg(args, 0)); });
  // Interval and provider must be texts and are checked before the candles. A null time leaves
  // bar_open to ask the clock.
  r.add("screener.bar_open", [](const Json& args) {
    const std::string interval = common::text_arg(args, 1, "interval");
    const std::string provider = common::text_arg(args, 2, "provider");
    return bar_open(common::arg(args, 0), interval, provider, common::optional_number_arg(args, 3, "now"));
  });
  r.add("screener.weekly", [](const Json& args) { return weekly(common::arg(args, 0)); });
}

}  // namespace screener
