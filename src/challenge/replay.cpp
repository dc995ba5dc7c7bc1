/*
 * Replays the ledger in order: each record is wrapped in a Rec and sent by its type to one
 * handler, and the handlers share one ReplayState. Orders wait until an open or a cancel takes
 * them, opens stay until a close takes them, and a close moves the balance. Disagreements are
 * noted and the pass goes on, while an amount that overflows throws and ends it. The state keeps
 * pointers into the ledger, so the ledger must outlive it.
 */
#include "challenge/replay.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "challenge/rules.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace kestrov {

using common::Json;

void Mismatches::add(std::string text) {
  if (shown.size() < SHOWN_MISMATCHES) shown.push_back(std::move(text));
  ++count;
}

// The daily floor stays unset here. The max floor is an amount, not a fraction: a size of 100000
// with max_loss 0.1 starts it at 90000.
ReplayState start_state(const ChallengePlan& plan, double size, bool inr) {
  ReplayState state;
  state.plan = &plan;
  state.size = size;
  state.inr = inr;
  state.balance = size;
  state.eod_best = size;
  state.floors.max = size * (1 - plan.max_loss);
  return state;
}

std::int64_t record_day(const ReplayState& state, double t, std::size_t record) {
  const std::optional<std::int64_t> day = day_key(t, state.inr);
  if (!day) throw common::ValueError(fmt::format("Ledger record {}: \"t\" lies too far from 1970 to have a trading day.", record));
  return *day;
}

namespace {

// One record with its place and time, as every step reads it.
struct Rec {
  const Json& json;
  std::size_t record;  // 1-based place in the ledger
  double t;
  const Json& field(std::string_view key) const { return common::get(json, key); }
  const Json& need(std::string_view key) const { return required(json, key, record); }
  double number(std::string_view key) const { return read_number(need(key), {record, key}); }
  IdKey id() const { return read_id(need("id"), {record, "id"}); }
};

std::string text(const Json& v) { return common::py_str(v); }

// The waiting or open record of `key`, taken out of `map`.
std::optional<Held> take(IdMap& map, const IdKey& key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  // Copied before the erase, which invalidates the iterator and destroys the entry.
  Held held = it->second;
  map.erase(it);
  return held;
}

void replay_day(ReplayState& s, const Rec& r) {
  // Must run before cur_day moves on, so that end_of_day still sees the day being closed. The
  // first day record has none to close.
  if (s.cur_day) end_of_day(s);
  s.cur_day = record_day(s, r.t, r.record);
  const double day_ref = r.number("ref");
  const auto eq = r.json.find("equity");
  const double equity = eq == r.json.end() ? s.balance : read_number(*eq, {r.record, "equity"});
  const double want = std::max(s.balance, equity);
  // The tolerance is one cent up to a size of 10000 and a millionth of the size above that, so
  // 0.10 for 100000.
  if (std::fabs(day_ref - want) > std::max(0.01, 0.000001 * s.size)) {
    s.mismatches.add(fmt::format("Day start reference {:.2f} should be {:.2f}", day_ref, want));
  }
  day_start_floors(s, day_ref);
}

void replay_order(ReplayState& s, const Rec& r) {
  s.waiting.insert_or_assign(r.id(), Held{&r.json, r.record});
  if (s.plan->sl_required && common::is_empty(r.field("sl"))) {
    s.mismatches.add("Order " + text(r.field("id")) + " placed without a stop loss");
  }
}

void replay_cancel(ReplayState& s, const Rec& r) {
  if (!take(s.waiting, r.id())) s.mismatches.add("Cancel " + text(r.field("id")) + " has no waiting order");
}

// The checks of an open against the order it fills: the same terms, and a fill price the
// order could have had (a limit at its price or better, any other at its price or worse).
void check_fill(ReplayState& s, const Rec& r, const Held& w) {
  // Carries the order's own place, so an error in one of its fields names the order's record and
  // not the open's. No time is read from it here, hence the 0.0.
  const Rec order{*w.rec, w.record, 0.0};
  const std::string id = text(r.field("id"));
  // Stops at the first differing term, so a trade adds one such mismatch however many terms
  // differ.
  for (const char* key : {"market", "side", "qty", "sl", "tp"}) {
    if (!same_value(r.field(key), order.field(key))) {
      s.mismatches.add("Trade " + id + " does not match its order " + text(order.field("id")));
      break;
    }
  }
  const double e = r.number("entry");
  const double px = order.number("price");
  const Json& side = order.need("side");
  const Json& kind = order.need("kind");
  // A buy limit at 100 filled at 99.5 is better, as a limit must be; at 100.5 it is not, and is
  // noted. For a buy of another kind it is the reverse: 100.5 passes and 99.5 is noted.
  const bool better = is_text(side, "buy") ? e <= px * 1.000000001 : e >= px * 0.999999999;
  const bool limit = is_text(kind, "limit");
  // At exactly the order's price "better" is true for every kind, so this distance test is what
  // lets a non-limit order fill there.
  if (limit != better && std::fabs(e - px) > px * 0.000000001) {
    s.mismatches.add("Trade " + id + " filled at " + common::float_repr(e) + " - impossible for a " + text(side) + " " +
                     text(kind) + " at " + common::float_repr(px));
  }
}

void replay_open(ReplayState& s, const Rec& r) {
  const IdKey id = r.id();
  const Json& order = r.field("order");
  if (!common::is_empty(order)) {
    // Taking the order out means that a later open or cancel naming it finds nothing, unless the
    // id is placed again.
    const std::optional<Held> w = take(s.waiting, read_id(order, {r.record, "order"}));
    if (!w || common::is_empty(*w->rec)) {
      s.mismatches.add("Trade " + text(r.field("id")) + " fills order " + text(order) + ", which was not waiting");
    } else {
      check_fill(s, r, *w);
    }
  }
  s.opens.insert_or_assign(id, Held{&r.json, r.record});
  // A set, so several trades opened on one day count as one trading day.
  s.days.insert(record_day(s, r.t, r.record));
  if (s.plan->sl_required && common::is_empty(r.field("sl"))) {
    s.mismatches.add("Trade " + text(r.field("id")) + " opened without a stop loss");
  }
}

// Recomputes the P&L from the open's terms and the close's exit, then books it. A close without an
// open is noted and returns before the balance is touched.
void replay_close(ReplayState& s, const Rec& r) {
  const std::optional<Held> held = take(s.opens, r.id());
  if (!held || common::is_empty(*held->rec)) {
    s.mismatches.add("Close " + text(r.field("id")) + " has no open");
    return;
  }
  const Rec o{*held->rec, held->record, 0.0};
  // Called for the check alone, before anything is computed; the values are dropped.
  for (const char* key : {"market", "side", "qty", "t"}) o.need(key);
  const double go = is_text(o.field("side"), "buy") ? 1.0 : -1.0;
  const double exit = r.number("exit");
  const double entry = o.number("entry");
  const double qty = o.number("qty");
  const double pv = number_or(o.field("pv"), 1.0, {o.record, "pv"});
  const std::string id = text(r.field("id"));
  // The chain has no secret, so a resealed ledger is caught only by its numbers: a quantity
  // or a point value below 0 turns a loss into a profit, and charges below 0 are a credit.
  if (qty < 0) {
    s.mismatches.add("Trade " + id + " quantity " + text(o.field("qty")) + " is negative; a position's size is never below 0");
  }
  if (pv < 0) {
    s.mismatches.add("Trade " + id + " point value " + text(o.field("pv")) + " is negative; a point is never worth less than 0");
  }
  // A buy of 2 from 100 to 105 with point value 1 gives 10; the same sell gives -10.
  const double pnl = ((exit - entry) * qty) * pv * go;
  const double recorded = r.number("pnl");
  // The allowance is 0.02 until the P&L passes 20000, then a millionth of it: 0.05 at 50000.
  if (std::fabs(pnl - recorded) > std::max(0.02, 0.000001 * std::fabs(pnl))) {
    s.mismatches.add(fmt::format("Trade {} P&L {:.2f} should be {:.2f}", id, recorded, pnl));
  }
  const double charges = number_or(r.field("charges"), 0.0, {r.record, "charges"});
  if (charges < 0) {
    s.mismatches.add(fmt::format("Trade {} charges {:.2f} are negative; charges are a cost, never a credit", id, charges));
  }
  const double net = pnl - charges;
  // Booked on the day of the close, so a position held overnight counts wholly there.
  double& day_net = s.day_pnl[record_day(s, r.t, r.record)];
  // Uses the recomputed P&L, so a wrong recorded one does not carry into later checks. The net is
  // added unrounded; only the copy kept in the trade is rounded, so rounding errors do not build
  // up.
  s.balance = s.balance + net;
  day_net += net;
  std::optional<double> risk_pct;
  double risk = 0.0;
  if (const Json& sl = o.field("sl"); !common::is_empty(sl)) {
    risk = std::fabs(entry - read_number(sl, {o.record, "sl"})) * qty * pv;
    // Entry 100, stop 95 and quantity 10 risk 50, or 0.005 of a size of 10000. A stop at the entry
    // risks 0 and leaves risk_pct unset, as if there were no stop. The 1e-9 keeps a size of 0 from
    // dividing by zero.
    if (risk != 0.0) risk_pct = common::round_to(risk / std::max(s.size, 1e-9), 4);
  }
  // Finite prices can still overflow here. The page's JSON.stringify would have sealed such a
  // P&L as null, and an infinite balance would slip past the P&L check and every floor.
  if (!std::isfinite(pnl) || !std::isfinite(s.balance) || !std::isfinite(day_net) || !std::isfinite(risk)) {
    throw common::ValueError(
        fmt::format("Ledger record {}: the P&L of trade {} is too large to compute.", r.record, id));
  }
  // The open's time was read when it was replayed; only an empty one (null, "") is no number.
  const std::optional<double> open_time = common::finite_float(o.field("t"));
  s.trades.push_back(ClosedTrade{r.field("id"), r.t, common::round_to(net, 2), risk_pct, open_time});
}

void replay_mark(ReplayState& s, const Rec& r) {
  s.marks.push_back(Held{&r.json, r.record});
  // Checked during the pass, so it sees the state as the records before this mark left it.
  breach_check(s, r.number("equity"), r.t);
}

// A record whose type is not a string, or is none of those below, changes nothing. Only the first
// breach record is kept; later ones fall through.
void replay_record(ReplayState& s, const Rec& r) {
  const Json& type = r.field("type");
  if (!type.is_string()) return;
  const std::string& kind = type.get_ref<const std::string&>();
  if (kind == "day") {
    replay_day(s, r);
  } else if (kind == "order") {
    replay_order(s, r);
  } else if (kind == "cancel") {
    replay_cancel(s, r);
  } else if (kind == "open") {
    replay_open(s, r);
  } else if (kind == "close") {
    replay_close(s, r);
  } else if (kind == "mark") {
    replay_mark(s, r);
  } else if (kind == "pass") {
    pass_record(s, r.json, r.t);
  } else if (kind == "phase") {
    phase_record(s, r.json, r.record);
  } else if (kind == "breach" && s.recorded_breach == nullptr) {
    s.recorded_breach = &r.json;
  }
}

}  // namespace

void replay(const Json& ledger, ReplayState& state) {
  // Index 0 is the start record, so a ledger with nothing after it replays nothing. Messages count
  // from 1: ledger[1] is called record 2.
  for (std::size_t i = 1; i < ledger.size(); ++i) {
    const Json& rec = ledger[i];
    if (!rec.is_object()) throw common::ValueError(fmt::format("Ledger record {} is not a record.", i + 1));
    // Read for every record before its type is looked at, including types the replay ignores.
    const double t = number_or(common::get(rec, "t"), 0.0, {i + 1, "t"});
    replay_record(state, Rec{rec, i + 1, t});
  }
}

}  // namespace kestrov
