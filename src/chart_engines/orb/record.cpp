// The market's own record of breakouts over the finished sessions, and the live status
// of the latest session.
#include <cmath>

#include "chart_engines/orb/stages.hpp"
#include "common/numbers/numbers.hpp"

namespace orb::detail {

namespace {

// A whole percentage of the breakouts: the division first, then the hundred.
std::optional<std::int64_t> pct(std::int64_t n, std::size_t broke) {
  // Without breakouts a rate has no meaning, so it stays empty instead of reading as 0 percent.
  if (broke == 0) return std::nullopt;
  // 1 of 8 gives 12.5 and rounds to 12, 3 of 8 gives 37.5 and rounds to 38: ties go to the even
  // number.
  return common::round_to_int(static_cast<double>(n) / static_cast<double>(broke) * 100);
}

// Empty input gives no value. For 1.2, 0.4 and 0.1 at two digits the result is 1.7 / 3 = 0.57.
std::optional<double> mean(const std::vector<double>& xs, int digits) {
  if (xs.empty()) return std::nullopt;
  double sum = 0.0;
  for (double x : xs) sum += x;
  return common::round_to(sum / static_cast<double>(xs.size()), digits);
}

// The order of the tests matters. An unformed range is "building" whatever the price, and a failed
// breakout stays "failed" even if price moves beyond the level again. Price is compared with the
// range only when there was no breakout, and a price exactly on an edge counts as inside.
std::string state_of(const Session& latest, double price) {
  if (!latest.formed) return "building";
  if (latest.breakout) {
    if (latest.breakout->failedTime) return "failed";
    return latest.breakout->dir == 1 ? "long" : "short";
  }
  if (price > latest.high.value()) return "above";
  if (price < latest.low.value()) return "below";
  return "inside";
}

common::Json opt_json(const std::optional<std::int64_t>& v) { return common::or_null(v); }
common::Json opt_json(const std::optional<double>& v) { return v ? real_json(*v) : common::Json(nullptr); }

}  // namespace

Stats stats_of(const std::vector<Session>& sessions, const std::array<Num, 3>& multiples) {
  std::vector<const Session*> done, broke;
  // Leaves out the last session, which is the latest and may still be running. Writing i + 1 <
  // size() also copes with an empty list, where size() - 1 would wrap around. The stored pointers
  // stay valid because the list is not changed here.
  for (std::size_t i = 0; i + 1 < sessions.size(); ++i) {
    if (sessions[i].formed) done.push_back(&sessions[i]);
  }
  for (const Session* s : done) {
    if (s->breakout) broke.push_back(s);
  }

  Stats st;
  st.sessions = static_cast<std::int64_t>(done.size());
  st.breakouts = static_cast<std::int64_t>(broke.size());
  st.noBreak = st.sessions - st.breakouts;
  std::array<std::int64_t, 3> hits{};
  std::int64_t failed = 0, retested = 0;
  std::vector<double> mfe, close, width;
  for (const Session* s : broke) {
    const Breakout& b = *s->breakout;
    // Comparisons and flags add as 0 or 1, so these lines count matches.
    st.longs += b.dir > 0;
    st.shorts += b.dir < 0;
    for (std::size_t j = 0; j < hits.size(); ++j) hits[j] += b.hit[j];
    failed += b.failedTime.has_value();
    retested += b.retestTime.has_value();
    mfe.push_back(b.mfeR);
    close.push_back(b.closeR);
  }
  // A session whose last range close was 0 has no width in percent and is left out.
  for (const Session* s : done) {
    if (!std::isnan(s->widthPct)) width.push_back(s->widthPct);
  }
  // Hits, failures and retests are shares of the breakouts, not of all finished sessions. One
  // breakout can count in several of them.
  for (std::size_t j = 0; j < hits.size(); ++j) st.hit[j] = pct(hits[j], broke.size());
  st.falseRate = pct(failed, broke.size());
  st.retestRate = pct(retested, broke.size());
  st.avgMfeR = mean(mfe, 2);
  st.avgCloseR = mean(close, 2);
  st.avgWidthPct = mean(width, 3);
  st.multiples = multiples;
  return st;
}

// The counts are plain numbers, while a rate or mean without data goes out as null, so a reader
// can tell "none" from "0 percent".
common::Json stats_json(const Stats& s) {
  common::Json hit = common::Json::array();
  for (const auto& h : s.hit) hit.push_back(opt_json(h));
  common::Json multiples = common::Json::array();
  for (const Num& m : s.multiples) multiples.push_back(num_json(m));
  common::Json out = common::Json::object();
  out["sessions"] = s.sessions;
  out["breakouts"] = s.breakouts;
  out["noBreak"] = s.noBreak;
  out["long"] = s.longs;
  out["short"] = s.shorts;
  out["hit"] = std::move(hit);
  out["falseRate"] = opt_json(s.falseRate);
  out["retestRate"] = opt_json(s.retestRate);
  out["avgMfeR"] = opt_json(s.avgMfeR);
  out["avgCloseR"] = opt_json(s.avgCloseR);
  out["avgWidthPct"] = opt_json(s.avgWidthPct);
  out["multiples"] = std::move(multiples);
  return out;
}

// Distances divide by the last close and the stored width; where either is 0 the key
// has no value and is sent as null.
common::Json status_json(const Session& latest, double price, const Stats& stats) {
  double high = latest.high.value(), low = latest.low.value(), width = latest.width.value();
  // Range, breakout and targets are taken from the session record, so the status cannot differ
  // from the listing in rounding or number type.
  common::Json record = session_json(latest);
  common::Json out = common::Json::object();
  out["state"] = state_of(latest, price);
  out["label"] = latest.label;
  out["price"] = real_json(price);
  out["high"] = record["high"];
  out["low"] = record["low"];
  out["mid"] = record["mid"];
  out["width"] = record["width"];
  out["widthPct"] = record["widthPct"];
  out["formed"] = latest.formed;
  // Signed distances as a percentage of the price: with a high of 105 and a price of 110 this is
  // -5 / 110, or -4.545, negative because price is already above the high.
  out["toHighPct"] = real_json(common::round_to((high - price) / price * 100, 3));
  out["toLowPct"] = real_json(common::round_to((price - low) / price * 100, 3));
  // 0 is the low and 100 the high, with no clamping: a range of 100 to 105 and a price of 110 give
  // 10 / 5, or 200.
  out["positionPct"] = real_json(common::round_to((price - low) / width * 100, 1));
  out["breakout"] = record["breakout"];
  out["targets"] = record["targets"];
  // The mean is missing when no finished session has a width, and it can also be exactly 0;
  // neither can be divided by.
  bool has_avg = stats.avgWidthPct && *stats.avgWidthPct != 0;
  out["vsAvgWidth"] = has_avg ? real_json(common::round_to(latest.widthPct / *stats.avgWidthPct, 2))
                              : common::Json(nullptr);
  return out;
}

}  // namespace orb::detail
