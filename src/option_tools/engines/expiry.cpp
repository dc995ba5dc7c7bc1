// The "expiry" tool: the expiry-day view of the chosen minute and the day up to it.
#include <unordered_map>
#include <utility>

#include "common/numbers/numbers.hpp"
#include "option_engines/saltor/saltor.hpp"
#include "option_tools/engines/engine_tools.hpp"

namespace tolvex {

namespace {

bool enriched(const ChainSnapshot& s) {
  const bool fwd_set = s.fwd && !quendal::is_null(*s.fwd) && *s.fwd != 0.0;
  const bool t_set = s.T && !quendal::is_null(*s.T);
  return fwd_set && t_set && s.ivSolved.value_or(false);
}

// The loaded records belong to the store and the live caches and are read-only: a record
// without its forward, T or solved IVs is completed on a copy, once even when the snapshot
// is also a minute of the series.
class Completer {
 public:
  explicit Completer(double rate) : rate_(rate) {}
  SnapshotPtr operator()(const SnapshotPtr& s) {
    if (!s || enriched(*s)) return s;
    auto [it, fresh] = done_.try_emplace(s.get());
    if (fresh) {
      auto copy = std::make_shared<ChainSnapshot>(*s);
      quendal::enrich(*copy, rate_);
      it->second = std::move(copy);
    }
    return it->second;
  }

 private:
  double rate_;
  std::unordered_map<const ChainSnapshot*, SnapshotPtr> done_;
};

EngineDay completed(const EngineDay& loaded, double rate) {
  Completer complete(rate);
  EngineDay day{complete(loaded.snap), {}, {}};
  day.series.reserve(loaded.series.size());
  for (const SnapshotPtr& s : loaded.series) day.series.push_back(complete(s));
  day.minutes.reserve(loaded.minutes.size());
  for (const SnapshotPtr& s : loaded.minutes) day.minutes.push_back(complete(s));
  return day;
}

}  // namespace

ToolReply tool_expiry(ToolContext& ctx, const Json& params) {
  const double rate = quendal::rate();
  const EngineDay day = completed(load_engine_day(ctx), rate);
  saltor::AnalyzeOptions opt;
  opt.rate = rate;
  opt.max_premium = common::number_of(_param(params, "cheap", 5, 0.5, 50)).value_or(5.0);
  opt.each_side = whole_knob(params, "strikes", 12, 4, 25);
  opt.now = ctx.mode == "live" ? ctx.now : day.snap->ts;
  return engine_reply(saltor::analyze(day.snap, day.minutes, opt), day);
}

}  // namespace tolvex
