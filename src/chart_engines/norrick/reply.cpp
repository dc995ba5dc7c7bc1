/*
 * Builds the reply record from the finished structure pass and the gap list. Blocks and gaps are
 * split into open and closed, and the open counts found there feed both the status and the
 * statistics. Lists are cut to their newest records, while the statistics use the full vectors.
 * Records are handled through pointers into the caller's vectors, so these must stay unchanged
 * until the JSON is built.
 */
#include "chart_engines/norrick/reply.hpp"

#include "common/numbers/numbers.hpp"

namespace norrick::detail {

namespace {

using common::Json;

// Fixed caps on the two lists that no setting controls.
constexpr std::size_t REPLY_EVENTS = 80;
constexpr std::size_t REPLY_SWINGS = 60;

Json swing_json(const SwingPoint& s) {
  return Json{{"type", s.high ? "high" : "low"}, {"price", s.price}, {"time", s.time}};
}

Json event_json(const BreakEvent& e) {
  return Json{{"type", e.choch ? "CHoCH" : "BOS"}, {"side", e.side},   {"level", e.level},
              {"time", e.time},                    {"fromTime", e.from_time}, {"bars", e.bars}};
}

// An empty size or mitigation time becomes null, so the key is present in every block record.
Json block_json(const OrderBlock& b) {
  return Json{{"side", b.bull ? "bull" : "bear"},
              {"top", b.top},
              {"bottom", b.bottom},
              {"time", b.time},
              {"breakTime", b.break_time},
              {"sizeAtr", common::or_null(b.size_atr)},
              {"event", b.choch ? "CHoCH" : "BOS"},
              {"mitigatedTime", common::or_null(b.mitigated_time)}};
}

Json gap_json(const FairValueGap& g) {
  return Json{{"side", g.bull ? "bull" : "bear"}, {"top", g.top},
              {"bottom", g.bottom},               {"time", g.time},
              {"filledTime", common::or_null(g.filled_time)},
              {"sizeAtr", common::or_null(g.size_atr)}};
}

// Unlike newest, this ignores the side. A negative or zero `keep` gives an empty list; 5 items
// with `keep` 2 start at index 3.
template <class T>
std::vector<const T*> last_of(const std::vector<const T*>& items, std::int64_t keep) {
  const std::size_t k = keep > 0 ? static_cast<std::size_t>(keep) : 0;
  const std::size_t start = items.size() > k ? items.size() - k : 0;
  return {items.begin() + static_cast<std::ptrdiff_t>(start), items.end()};
}

// Open records first, the newest `keep` of each side, then optionally the newest closed ones.
template <class T, class IsOpen, class ToJson>
Json shown(const std::vector<T>& records, std::int64_t keep, bool show_closed, IsOpen is_open,
           ToJson to_json, std::size_t& open_count) {
  std::vector<const T*> open, closed;
  for (const auto& r : records) (is_open(r) ? open : closed).push_back(&r);
  // Counted before trimming, so the caller learns how many records are open even when `keep` hides
  // some of them.
  open_count = open.size();
  std::vector<const T*> pick = newest(open, true, keep);
  auto bears = newest(open, false, keep);
  pick.insert(pick.end(), bears.begin(), bears.end());
  // The limit covers both sides together here, so closed records add at most `keep` entries,
  // against `keep` per side for the open ones.
  if (show_closed) {
    auto tail = last_of(closed, keep);
    pick.insert(pick.end(), tail.begin(), tail.end());
  }
  Json out = Json::array();
  for (const T* r : pick) out.push_back(to_json(*r));
  return out;
}

// Swings are stored in the order they were confirmed, so the first match from the back is the
// newest. Returns null when that side has none; the pointer is into `swings`.
const SwingPoint* last_swing(const std::vector<SwingPoint>& swings, bool high) {
  for (auto it = swings.rbegin(); it != swings.rend(); ++it) {
    if (it->high == high) return &*it;
  }
  return nullptr;
}

// A pending swing holds the raw price, unlike the stored swing points, so it is rounded here. Null
// means that no unbroken swing is waiting on that side.
Json watch_json(const std::optional<detail::Pending>& p) {
  return p ? Json(common::round_to(p->price, 8)) : Json(nullptr);
}

Json status_json(const Structure& st, double price, std::size_t open_blocks,
                 std::size_t open_gaps) {
  return Json{{"trend", st.trend > 0 ? "UP" : st.trend < 0 ? "DOWN" : "NONE"},
              {"side", st.trend},
              {"price", price},
              {"lastEvent", st.events.empty() ? Json(nullptr) : event_json(st.events.back())},
              {"watchHigh", watch_json(st.ph)},
              {"watchLow", watch_json(st.pl)},
              {"zone", zone_record(st.swings, price)},
              {"openBlocks", open_blocks},
              {"openGaps", open_gaps}};
}

// Null rather than 0 for an empty list, which also avoids dividing by zero. The result is a whole
// number with halves going to the even one: 5 of 8 is 62.5 and gives 62.
Json percent_of(std::size_t part, std::size_t whole) {
  if (whole == 0) return nullptr;
  const double q = static_cast<double>(part) / static_cast<double>(whole) * 100;
  return common::or_null(common::round_to_int(q));
}

// The open counts must come from these same vectors: the closed counts are unsigned differences
// and would wrap if more were open than exist.
Json stats_json(const Structure& st, const std::vector<FairValueGap>& gaps,
                std::size_t open_blocks, std::size_t open_gaps) {
  std::size_t choch = 0;
  for (const auto& e : st.events) choch += e.choch ? 1 : 0;
  return Json{{"bos", st.events.size() - choch},
              {"choch", choch},
              {"blocks", st.blocks.size()},
              {"blocksMitigated", percent_of(st.blocks.size() - open_blocks, st.blocks.size())},
              {"gaps", gaps.size()},
              {"gapsFilled", percent_of(gaps.size() - open_gaps, gaps.size())},
              {"swings", st.swings.size()}};
}

template <class T, class ToJson>
Json tail_json(const std::vector<T>& items, std::size_t keep, ToJson to_json) {
  Json out = Json::array();
  for (std::size_t k = items.size() > keep ? items.size() - keep : 0; k < items.size(); ++k) {
    out.push_back(to_json(items[k]));
  }
  return out;
}

Json settings_json(const Settings& s) {
  return Json{{"swing", s.swing},         {"blocks", s.keep_blocks},
              {"gaps", s.keep_gaps},      {"minGapAtr", s.min_gap_echo},
              {"bodyBlocks", s.body_ob},  {"keepMitigated", s.show_mitigated}};
}

}  // namespace

// Where the last close stands in the range of the newest swing high and swing low.
Json zone_record(const std::vector<SwingPoint>& swings, double price) {
  const SwingPoint* hi = last_swing(swings, true);
  const SwingPoint* lo = last_swing(swings, false);
  // Past this test the range is above zero, so the division below is sound. Written as a negation,
  // it also returns null for a NaN price.
  if (!hi || !lo || !(hi->price > lo->price)) return nullptr;
  // With a low of 100 and a high of 110, a close of 106 stands at 60 percent.
  const double position = (price - lo->price) / (hi->price - lo->price) * 100;
  const bool inside = 0 <= position && position <= 100;
  // Exactly 45 and 55 still count as equilibrium. The unrounded position decides, so 44.96 is
  // shown as 45.0 yet is "discount". A close outside the range keeps the zone of its side: 120
  // percent is "premium".
  const char* zone = position > 55 ? "premium" : position < 45 ? "discount" : "equilibrium";
  return Json{{"high", common::round_to(hi->price, 8)},
              {"low", common::round_to(lo->price, 8)},
              {"eq", common::round_to((hi->price + lo->price) / 2, 8)},
              {"highTime", hi->time},
              {"lowTime", lo->time},
              {"positionPct", common::round_to(position, 1)},
              {"outside", !inside},
              {"zone", zone}};
}

Json reply(const Bars& bars, const Settings& s, const Structure& st,
           const std::vector<FairValueGap>& gaps) {
  // Both counts are filled in by the calls to shown below, which therefore have to run before
  // status_json and stats_json.
  std::size_t open_blocks = 0, open_gaps = 0;
  Json blocks = shown(
      st.blocks, s.keep_blocks, s.show_mitigated,
      [](const OrderBlock& b) { return !b.mitigated_time; }, block_json, open_blocks);
  Json gap_list = shown(
      gaps, s.keep_gaps, s.show_mitigated,
      [](const FairValueGap& g) { return !g.filled_time; }, gap_json, open_gaps);
  Json out = Json::object();
  out["events"] = tail_json(st.events, REPLY_EVENTS, event_json);
  out["blocks"] = std::move(blocks);
  out["gaps"] = std::move(gap_list);
  out["swings"] = tail_json(st.swings, REPLY_SWINGS, swing_json);
  // Reading the last close needs at least one bar.
  out["status"] = status_json(st, bars.c.back(), open_blocks, open_gaps);
  out["stats"] = stats_json(st, gaps, open_blocks, open_gaps);
  out["bars"] = bars.size();
  out["settings"] = settings_json(s);
  return out;
}

}  // namespace norrick::detail
