// Loading a tool's data: the snapshot of the context's minute and the day's series up to
// it; in live mode also the day fill report, the live reading and the morning minutes.
#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_tools/tolvex.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace tolvex {

namespace {

using quendal::Key;

// A live reading newer than the last stored minute by more than this is appended.
constexpr double kSlack = 30.0;
// The recorded days searched for a day holding the snapshot's expiry.
constexpr std::int64_t kFallbackDays = 10;

// `start` is filled even when `inside` is false; day_fill measures the gap at the start of the day
// from it.
struct Window {
  double start = 0.0;
  bool inside = false;
};

// The session window of the snapshot's IST day, 09:15:00 to 15:31:00 both included.
Window window_of(const ChainSnapshot& snap) {
  const double start = static_cast<double>(quendal::session_start(quendal::ist_day(snap.ts)));
  // The extra 60 seconds carry the end from 15:30 to 15:31, so a reading stamped 15:31:00 is
  // inside and 15:31:01 is not.
  const double end = start + static_cast<double>(quendal::SESSION_MINUTES * 60 + 60);
  return {start, start <= snap.ts && snap.ts <= end};
}

// The newest of the last ten recorded days that holds this expiry, or nothing.
Series fallback_day(const ToolContext& ctx, const std::string& expiry) {
  const Json stored = quendal::STORE().days(ctx.symbol, kFallbackDays);
  for (const Json& d : stored) {
    for (const Json& e : common::get(d, "expiries")) {
      // A recorded day may hold several expiries, so each is compared and days without this one
      // are passed over.
      if (common::get(e, "expiry") != expiry) continue;
      const Json& day = common::get(d, "day");
      return data().day_series(ctx.symbol, expiry, ctx.source, day.is_string() ? day.get<std::string>() : "");
    }
  }
  return {};
}

// Copies a fixed set of keys, so other keys of the job stay out of the reply and a key the job
// lacks appears as null.
Json fill_view(const Json& job) {
  Json out = Json::object();
  for (const char* key : {"state", "done", "total", "stored", "message", "from", "until"}) {
    out[key] = common::get(job, key);
  }
  return out;
}

// Sets at most one of `ctx.fill` and `ctx.historyFrom`: a fill record wins, and the start of
// history is worked out only when there is none.
void day_fill(ToolContext& ctx, const ChainSnapshot& snap, const Series& series, double start) {
  std::vector<double> stamps;
  stamps.reserve(series.size());
  for (const SnapshotPtr& s : series) stamps.push_back(s->ts);
  const std::optional<Json> job = data().fill_day(ctx.symbol, snap.expiry, quendal::ist_day(snap.ts), stamps);
  if (job && !job->is_null()) {
    ctx.fill = fill_view(*job);
    return;
  }
  if (ctx.source != "nse") return;
  // The emptiness test has to come first, as front() on an empty vector is undefined. A first
  // minute exactly FILL_GAP after the open is not yet a gap.
  if (stamps.empty() || stamps.front() - start > static_cast<double>(quendal::FILL_GAP)) {
    const double from = stamps.empty() ? snap.ts : stamps.front();
    if (std::optional<std::int64_t> whole = common::to_int64(from)) ctx.historyFrom = *whole;
  }
}

// The comparison is strict: with a last minute of 10:00:00, a reading at 10:00:30 is left out and
// one at 10:00:31 is added. An older reading is never added, so the order by time holds.
void live_append(Series& series, const SnapshotPtr& snap) {
  if (series.empty() || series.back()->ts < snap->ts - kSlack) series.push_back(snap);
}

// Needs a non-empty series, which load() checks before the call.
void morning_minutes(ToolContext& ctx, const ChainSnapshot& snap, Series& series) {
  // A pointer of its own, not a reference into `series`, because the vector is replaced before
  // `until` is read from it.
  const SnapshotPtr first = series.front();
  const std::optional<MorningRecord> m = data().morning(ctx.symbol, snap.expiry, quendal::ist_day(snap.ts),
                                                        first->ts, _wing_strikes(*first));
  if (!m) return;
  Series joined;
  for (const SnapshotPtr& s : m->snaps) {
    // With a first minute of 11:00:00, a rebuilt 10:59:00 is kept, while 10:59:30 and later are
    // dropped in favour of the stored ones.
    if (s->ts < first->ts - kSlack) joined.push_back(s);
  }
  // Must be noted before the stored minutes are joined on, after which `joined` is no longer
  // empty.
  const bool early = !joined.empty();
  joined.insert(joined.end(), series.begin(), series.end());
  series = std::move(joined);
  ctx.morning = Json{{"state", m->state},
                     {"message", m->message},
                     {"until", early ? quendal::value_json(*first, Key::ts) : Json(nullptr)}};
}

}  // namespace

// Also writes to the context: the expiry and source actually served, then the fill, history and
// morning results. The header is built from these, so load() comes before meta().
std::pair<SnapshotPtr, Series> load(ToolContext& ctx, bool need_series, bool morning) {
  SnapshotPtr snap = data().chain_at(ctx.symbol, ctx.expiry, ctx.source, ctx.mode, ctx.day, ctx.ts, ctx.automatic);
  ctx.expiry = snap->expiry;
  // Has to precede the series read and day_fill, which both go by `ctx.source`.
  if (snap->has(Key::source) && snap->source == "NSE" && ctx.source == "dhan") ctx.source = "nse";
  Series series;
  if (!need_series) return {std::move(snap), std::move(series)};

  const bool live = ctx.mode == "live";
  const std::string day = live ? quendal::last_session_day(snap->ts) : ctx.day;
  series = data().day_series(ctx.symbol, snap->expiry, ctx.source, day);
  if (series.empty() && live && ctx.source != "mock") series = fallback_day(ctx, snap->expiry);
  series = up_to(series, snap->ts);
  if (!live) return {std::move(snap), std::move(series)};

  const Window w = window_of(*snap);
  if (!w.inside) return {std::move(snap), std::move(series)};
  // Runs before the live reading is appended, so that reading is not passed off as a stored minute
  // when gaps are looked for.
  if (ctx.source != "mock") day_fill(ctx, *snap, series, w.start);
  live_append(series, snap);
  // With nothing stored, the live reading just appended is the first minute that the morning is
  // joined to.
  if (morning && ctx.source != "mock" && !series.empty()) morning_minutes(ctx, *snap, series);
  return {std::move(snap), std::move(series)};
}

std::int64_t _wing_strikes(const ChainSnapshot& s) {
  constexpr std::int64_t kUnknown = 12;
  if (!s.has(Key::strikes)) return kUnknown;
  // Zero and the null marker count as absent, so the defaults below replace them.
  const auto usable = [](const std::optional<double>& v) { return v && !quendal::is_null(*v) && *v != 0.0; };
  std::optional<double> a;
  try {
    a = quendal::atm_iv(s);
  } catch (const common::ValueError&) {
    return kUnknown;  // a chain the ATM search cannot read
  }
  const double iv = usable(a) ? *a : 0.15;
  const double T = usable(s.T) ? *s.T : 7.0 / 365.0;
  if (!usable(s.fwd) && !s.has(Key::spot)) return kUnknown;
  const double F = usable(s.fwd) ? *s.fwd : s.spot;
  const double measured = dunmere::strike_step(s.strikes);
  const double step = measured == 0.0 || std::isnan(measured) ? 50.0 : measured;
  // IV 0.12, 7 days, forward 24800 and step 50 give 1.8 * 0.12 * 0.1385 * 24800 / 50 = 14.8,
  // rounded up to 15; two more make 17. The time is held at one day or more, so the width does not
  // shrink to nothing on expiry day.
  const double width = std::ceil(1.8 * iv * std::sqrt(std::max(T, 1.0 / 365.0)) * F / step);
  const std::optional<std::int64_t> n = common::to_int64(width);
  if (!n) return kUnknown;
  return std::max<std::int64_t>(std::min<std::int64_t>(*n + 2, 30), 6);
}

}  // namespace tolvex
