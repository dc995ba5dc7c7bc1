// The OI-change signals page: every contract's OI and premium change since a base moment,
// turned into signals and writing zones by dunmere, and a 15-minute timeline of when the
// dominant side or the leading clustered signal changed.
#include <tuple>

#include "option_tools/chain/chain_tools.hpp"
#include "option_tools/engines/engine_tools.hpp"

namespace tolvex {

namespace {

using namespace chain_detail;

constexpr std::size_t kMaxSignals = 40;
constexpr std::size_t kMaxTimeline = 30;
constexpr double kTimelineStep = 15.0;
constexpr int kClusterMin = 2;

// The base of a snapshot under the page's selector: none for "prev" (its own previous
// close), the day's first snapshot for "open", else the snapshot `window` minutes back.
struct BaseOf {
  const std::string& selector;
  const Json& params;
  const Series& series;

  SnapshotPtr operator()(const ChainSnapshot& s) const {
    if (selector == "prev") return nullptr;
    if (selector == "open") return series.empty() ? nullptr : series.front();
    const std::int64_t minutes = whole_knob(params, "window", 30, 1, 375);
    return at_or_before(series, s.ts - static_cast<double>(minutes) * 60.0);
  }
};

// The change of one reading: 0.0 where either reading is missing.
double change(double now, double then) {
  return quendal::is_null(now) || quendal::is_null(then) ? 0.0 : now - then;
}

std::vector<dunmere::OiSignal> signals_at(const ChainSnapshot& s, const BaseOf& base_of, double size,
                                          std::int64_t span) {
  const SnapshotPtr base = base_of(s);
  return _smart_at(s, base.get(), size, span);
}

// The zones with every float rounded to 1 decimal; other values as they are.
Json rounded_zones(const dunmere::WritingZones& zones) {
  Json out = dunmere::to_json(zones);
  for (auto& [key, value] : out.items()) {
    if (value.is_number_float()) value = _r(value, 1);
  }
  return out;
}

using StepKey = std::tuple<std::string, bool, double, std::string, std::string>;

// The timeline over the day's 15-minute steps: a row whenever the dominant side or the
// top clustered signal differs from the last row's.
Json timeline(const Series& series, const BaseOf& base_of, double size, std::int64_t span) {
  std::vector<Json> rows;
  std::optional<StepKey> last;
  for (const SnapshotPtr& s : resample(series, kTimelineStep)) {
    const std::vector<dunmere::OiSignal> sig = signals_at(*s, base_of, size, span);
    const dunmere::WritingZones z = dunmere::writing_zones(sig);
    const dunmere::OiSignal* top = nullptr;
    for (const dunmere::OiSignal& g : sig) {
      if (g.cluster) {
        top = &g;
        break;
      }
    }
    StepKey key{z.dominant, top != nullptr, top ? top->strike : 0.0, top ? std::string(dunmere::side_name(top->side)) : "",
                top ? top->cls : ""};
    if (last && *last == key) continue;
    last = key;
    const Json zones = dunmere::to_json(z);
    Json row = Json::object();
    row["ts"] = quendal::value_json(*s, quendal::Key::ts);
    row["dominant"] = zones["dominant"];
    row["support"] = _r(zones["support"], 0);
    row["resistance"] = _r(zones["resistance"], 0);
    row["top"] = top ? Json{{"strike", top->strike}, {"side", std::string(dunmere::side_name(top->side))}, {"class", top->cls}} : Json(nullptr);
    row["spot"] = quendal::value_json(*s, quendal::Key::spot);
    rows.push_back(std::move(row));
  }
  Json out = Json::array();
  const std::size_t first = rows.size() > kMaxTimeline ? rows.size() - kMaxTimeline : 0;
  for (std::size_t r = first; r < rows.size(); ++r) out.push_back(std::move(rows[r]));
  return out;
}

}  // namespace

std::vector<dunmere::OiSignal> _smart_at(const ChainSnapshot& snap, const ChainSnapshot* base, double size_pct,
                                         std::int64_t span) {
  require_columns(snap);
  const std::size_t n = snap.strikes.size();
  dunmere::SideColumns oi_change, premium_change;
  std::optional<StrikeIndex> index;
  if (base) index.emplace(*base);
  for (int side_no = 0; side_no < 2; ++side_no) {
    const quendal::Side& c = side_no == 0 ? snap.ce : snap.pe;
    std::vector<double>& oi_out = side_no == 0 ? oi_change.ce : oi_change.pe;
    std::vector<double>& p_out = side_no == 0 ? premium_change.ce : premium_change.pe;
    oi_out.reserve(n);
    p_out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      double oi0 = c.prevOi[i], p0 = c.prevClose[i];
      if (base) {
        const quendal::Side& b = side_no == 0 ? base->ce : base->pe;
        const std::optional<std::size_t> j = index->find(snap.strikes[i]);
        oi0 = j && *j < b.oi.size() ? b.oi[*j] : quendal::NULL_VALUE;
        p0 = j && *j < b.ltp.size() ? b.ltp[*j] : quendal::NULL_VALUE;
      }
      oi_out.push_back(change(c.oi[i], oi0));
      p_out.push_back(change(c.ltp[i], p0));
    }
  }
  const auto span_int = static_cast<int>(span);
  return dunmere::smart_oi(snap.strikes, oi_change, premium_change, size_pct, span_int, kClusterMin);
}

ToolReply tool_smartoi(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const std::string selector = selector_text(params, "window", "30");
  const Json size = _param(params, "size", 80, 50, 99);
  const double size_pct = common::number_of(size).value_or(80.0);
  const std::int64_t span = whole_knob(params, "span", 2, 1, 4);
  const BaseOf base_of{selector, params, series};

  const std::vector<dunmere::OiSignal> sig = signals_at(*snap, base_of, size_pct, span);
  Json signals = Json::array();
  for (std::size_t k = 0; k < sig.size() && k < kMaxSignals; ++k) signals.push_back(dunmere::to_json(sig[k]));

  Json reply = chain_detail::reserved_object(7);
  reply["signals"] = std::move(signals);
  reply["zones"] = rounded_zones(dunmere::writing_zones(sig));
  reply["timeline"] = timeline(series, base_of, size_pct, span);
  reply["window"] = selector;
  reply["sizePct"] = size;
  return ToolReply{std::move(reply), std::move(snap), std::move(series)};
}

}  // namespace tolvex
