// verify: the chain, the start record, the replay, the evaluation and the reply.
#include <algorithm>

#include <fmt/format.h>

#include "challenge/canonical.hpp"
#include "challenge/kestrov.hpp"
#include "challenge/replay.hpp"
#include "challenge/report.hpp"
#include "challenge/stats.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"

namespace kestrov {

using common::Json;

namespace {

// What the evaluation after the replay finds.
struct Evaluation {
  // Unrounded balance less the account size; negative after a net loss.
  double profit = 0.0;
  // The best day's P&L as a fraction of the profit; 0 when there is no profit.
  double best_share = 0.0;
  // The phase's profit goal as a fraction of the size; empty when the plan lists none for the
  // phase.
  std::optional<double> target;
  Json needs = Json::array();
  std::string status;
};

// Builds the state that replay then advances. The record number in its errors is fixed at 1, so it
// must be given the ledger's first record.
ReplayState read_start(const Json& start) {
  // An absent plan reads as "None", which names no plan.
  const ChallengePlan& plan = plan_named(common::py_str(common::get(start, "plan")));
  const double size = read_number(required(start, "size", 1), {1, "size"});
  // The profit need and the report's gaps divide by the size.
  if (!(size > 0)) {
    throw common::ValueError("Ledger record 1: the account size must be above 0, not " + common::py_str(common::get(start, "size")) + ".");
  }
  // A start record without a currency counts as INR.
  const std::string cur = common::text_or(common::get(start, "cur"), "INR");
  return start_state(plan, size, cur == "INR");
}

// A breach the page recorded stands when the replay found none.
void take_recorded_breach(ReplayState& s) {
  // Needs the finished replay: a breach the replay found is kept, and a recorded one merely fills
  // the gap. Its fields are copied as they stand, unread.
  if (!s.breach.is_null() || s.recorded_breach == nullptr || common::is_empty(*s.recorded_breach)) return;
  const Json& rec = *s.recorded_breach;
  s.breach = Json{{"rule", common::get(rec, "rule")},
                  {"t", common::get(rec, "t")},
                  {"equity", common::get(rec, "equity")},
                  {"floor", common::get(rec, "floor")}};
}

// Requires e.target to be set, since it is dereferenced without a test. The order of the checks is
// the order of the sentences in the reply.
Json needs_of(const ReplayState& s, const Evaluation& e) {
  const ChallengePlan& plan = *s.plan;
  Json needs = Json::array();
  // With size 10000 and target 0.08 the profit must reach 800; exactly 800 is enough.
  if (e.profit < s.size * *e.target) {
    needs.push_back(fmt::format("profit {:.2f}% of {:.0f}%", e.profit / s.size * 100, *e.target * 100));
  }
  if (static_cast<std::int64_t>(s.days.size()) < plan.min_days) {
    needs.push_back(fmt::format("{} of {} trading days", s.days.size(), plan.min_days));
  }
  // Without a profit the share means nothing and the rule is skipped. A share equal to the limit
  // passes.
  if (e.profit > 0 && e.best_share > plan.best_day) {
    needs.push_back(
        fmt::format("best day {:.0f}% of the profit (at most {:.0f}%)", e.best_share * 100, plan.best_day * 100));
  }
  if (!s.opens.empty()) needs.push_back("close all trades");
  return needs;
}

// Call it once the replay is done. It settles the breach first, because the status and the needs
// both depend on it.
Evaluation evaluate(ReplayState& s) {
  take_recorded_breach(s);
  Evaluation e;
  e.profit = s.balance - s.size;
  double best_day = 0.0;
  bool any_day = false;
  for (const auto& [day, pnl] : s.day_pnl) {
    // The first day seeds the maximum, so if every day lost, the result is the smallest loss and
    // not 0.
    best_day = any_day ? std::max(best_day, pnl) : pnl;
    any_day = true;
  }
  e.best_share = e.profit > 0 ? best_day / e.profit : 0.0;
  const std::span<const double> phases = s.plan->phases;
  // A negative phase, or one past the plan's last, leaves the target empty.
  if (s.phase >= 0 && static_cast<std::uint64_t>(s.phase) < phases.size()) e.target = phases[static_cast<std::size_t>(s.phase)];
  e.status = s.breach.is_null() ? "active" : "failed";
  // Needs are worked out just for an unbreached phase with a target. An empty list on a failed or
  // targetless account therefore does not mean it is passable.
  if (s.breach.is_null() && e.target) {
    e.needs = needs_of(s, e);
    if (e.needs.empty()) e.status = "passable";
  }
  return e;
}

// Any mismatch outranks the evaluated status, and it is the count that decides, not the list of
// shown sentences. It must run after evaluate, which may have changed the breach in the state.
Json reply(const Json& chain, const ReplayState& s, const Evaluation& e) {
  Json mismatches = Json::array();
  for (const std::string& m : s.mismatches.shown) mismatches.push_back(m);
  const ChallengeStats stats = _stats(s.trades, s.size);
  Json report = Json::array();
  for (std::string& line : _report(s.trades, s.marks, *s.plan, s.size, s.inr)) report.push_back(std::move(line));
  return Json{{"chain", chain},
              {"verdict", s.mismatches.count > 0 ? std::string("mismatch") : e.status},
              {"mismatches", std::move(mismatches)},
              {"plan", plan_json(*s.plan)},
              {"phase", s.phase},
              {"target", common::or_null(e.target)},
              {"balance", common::round_to(s.balance, 2)},
              {"profit", common::round_to(e.profit, 2)},
              {"days", s.days.size()},
              {"bestShare", common::round_to(e.best_share, 4)},
              {"breach", s.breach},
              {"needs", e.needs},
              {"floors", Json{{"daily", common::or_null(s.floors.daily)}, {"max", s.floors.max}}},
              {"open", s.opens.size()},
              {"waiting", s.waiting.size()},
              {"stats", stats_json(stats)},
              {"report", std::move(report)},
              {"passed", s.passed}};
}

}  // namespace

Json verify(const Json& body) { return verify(body, common::NumberLiterals()); }

// A body that is not an object throws, while a missing or empty ledger gets an error reply. The
// chain is checked before any record is interpreted, so a broken ledger is never replayed.
Json verify(const Json& body, const common::NumberLiterals& literals) {
  if (!body.is_object()) throw common::ValueError("The challenge request must be a record with a \"ledger\".");
  const Json& ledger = common::get(body, "ledger");
  if (!ledger.is_array() || ledger.empty()) return Json{{"error", "No challenge ledger."}};
  Json chain = check_chain(ledger, literals);
  if (!chain["ok"].get<bool>()) {
    // brokenAt counts from 0 and the sentence from 1. The text is built before chain is moved into
    // the reply below.
    const std::string message = fmt::format("Ledger record {}: {}.", chain["brokenAt"].get<std::size_t>() + 1,
                                            chain["why"].get_ref<const std::string&>());
    return Json{{"chain", std::move(chain)}, {"verdict", "tampered"}, {"message", message}};
  }
  // An intact chain may still begin with another record, and read_start relies on the first one
  // being the start.
  if (!is_text(common::get(ledger[0], "type"), "start")) {
    return Json{{"chain", std::move(chain)},
                {"verdict", "tampered"},
                {"message", "The ledger does not begin with its start record."}};
  }
  ReplayState state = read_start(ledger[0]);
  replay(ledger, state);
  const Evaluation evaluation = evaluate(state);
  return reply(chain, state, evaluation);
}

}  // namespace kestrov
