// Trap zones (clusters of trapped strikes) and the pain ladder (break-evens nearest spot),
// both drawn from the writer rows.
#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_engines/gorvast/gorvast.hpp"

namespace gorvast {

namespace {

// Slack on both zone limits, so strikes a float's breadth off the grid still join.
constexpr double kZoneSlack = 1e-9;
// The ladder keeps break-evens within this many strike steps of spot, whatever `count` is.
constexpr double kLadderSteps = 8.0;

// A value without a number becomes NaN, which makes the comparisons in zone_for false, so such a
// strike never extends a zone.
double number(const Json& v) { return common::number_of(v).value_or(std::nan("")); }

// `from` and `to` keep the Json strikes of the rows, so the reply shows them in the form they came
// in. `cover` is the earliest among the joined rows, or none.
struct Zone {
  std::string side;
  bool above;
  Json from, to;
  std::int64_t unrealised = 0, open = 0, peak = 0;
  std::optional<std::int64_t> cover;
};

// Sorted by side, then strike upwards. zone_for relies on this: it limits only how far a strike
// lies above a zone, not below. The pointers refer into `rows`, which must outlive them.
std::vector<const WriterRow*> zone_candidates(const std::vector<WriterRow>& rows) {
  std::vector<const WriterRow*> out;
  for (const WriterRow& r : rows) {
    if (r.meaningful && r.unrealised < 0) out.push_back(&r);
  }
  std::stable_sort(out.begin(), out.end(), [](const WriterRow* a, const WriterRow* b) {
    if (a->side != b->side) return a->side < b->side;
    return number(a->strike) < number(b->strike);
  });
  return out;
}

// The first zone made so far that r extends: same side and side of spot, one step from
// its top and within ZONE_STRIKES steps of its bottom.
Zone* zone_for(std::vector<Zone>& zones, const WriterRow& r, bool above, double step) {
  // With a step of 50, a zone from 22200 to 22300 takes 22350 (50 above the top, 150 above the
  // bottom); 22400 is then 200 above the bottom and starts a new zone.
  const double k = number(r.strike);
  for (Zone& z : zones) {
    if (z.side == r.side && z.above == above && k - number(z.to) <= step + kZoneSlack &&
        k - number(z.from) <= static_cast<double>(ZONE_STRIKES) * step + kZoneSlack) {
      return &z;
    }
  }
  return nullptr;
}

// Also used for the row that opens a zone, whose sums start at 0, so each row is counted once.
void join(Zone& z, const WriterRow& r) {
  z.to = r.strike;
  z.unrealised += r.unrealised;
  z.open += r.open;
  z.peak += r.peak;
  if (r.cover) z.cover = z.cover ? std::min(*z.cover, *r.cover) : *r.cover;
}

// The share bought back is 1 - open / peak: 300 open of a 1200 peak gives 0.75. A peak of 0 gives
// 0.0 instead of a division by zero.
Json zone_json(const Zone& z) {
  const double bought_back =
      z.peak != 0 ? common::round_to(1 - static_cast<double>(z.open) / static_cast<double>(z.peak), 4) : 0.0;
  return Json{{"side", z.side},     {"above", z.above},
              {"from", z.from},     {"to", z.to},
              {"unrealised", z.unrealised}, {"open", z.open},
              {"peak", z.peak},     {"cover", common::or_null(z.cover)},
              {"boughtBack", bought_back}};
}

struct Rung {
  const WriterRow* row;
  double breakEven;
  double room;  // rounded to 1 decimal
};

std::vector<Rung> ladder_candidates(const std::vector<WriterRow>& rows, double spot, double step) {
  std::vector<Rung> out;
  for (const WriterRow& r : rows) {
    const std::optional<double> ltp = common::number_of(r.ltp);
    // Written as a negated >= so that a NaN premium is dropped as well.
    if (!r.meaningful || !r.breakEven || !ltp || *ltp == 0.0 || !(*ltp >= LADDER_MIN_PREMIUM)) continue;
    const double cp = r.side == "ce" ? 1.0 : -1.0;
    // Room is positive while spot has not reached the break-even: at spot 22000 a call at 22150
    // has 150 left, and a put at 22100 is already 100 past it, so -100.
    const double room = cp * (*r.breakEven - spot);
    // Tested before rounding: with a step of 50 the limit is 400, and 400.04 is dropped though it
    // would round to 400.0.
    if (!(std::fabs(room) <= kLadderSteps * step)) continue;
    out.push_back({&r, *r.breakEven, common::round_to(room, 1)});
  }
  return out;
}

}  // namespace

// A strike equal to spot counts as below it. Rows are joined first and the loss limit applied
// afterwards, so several small losses can together make a zone worth keeping.
Json trap_zones(const std::vector<WriterRow>& rows, double spot, double step) {
  std::vector<Zone> zones;
  for (const WriterRow* r : zone_candidates(rows)) {
    const bool above = number(r->strike) > spot;
    Zone* z = zone_for(zones, *r, above, step);
    if (z == nullptr) {
      zones.push_back(Zone{r->side, above, r->strike, r->strike, 0, 0, 0, std::nullopt});
      // push_back may move the vector's elements, so the pointer is taken afresh from the end and
      // used at once.
      z = &zones.back();
    }
    join(*z, *r);
  }
  std::vector<Zone> kept;
  for (Zone& z : zones) {
    if (static_cast<double>(z.unrealised) <= -TRAP_MIN_RUPEES) kept.push_back(std::move(z));
  }
  // Losses are negative, so ascending order puts the worst first; equal losses stay in the order
  // the zones were made, calls before puts.
  std::stable_sort(kept.begin(), kept.end(), [](const Zone& a, const Zone& b) { return a.unrealised < b.unrealised; });
  Json out = Json::array();
  for (const Zone& z : kept) out.push_back(zone_json(z));
  return out;
}

// Sorts twice: by distance from spot to choose which `count` rungs stay, then by break-even
// downwards for display. Cutting after the second sort would keep the highest break-evens instead
// of the nearest.
Json pain_ladder(const std::vector<WriterRow>& rows, double spot, double step, std::int64_t count) {
  if (count < 0) throw common::ValueError("The pain ladder's count must be a whole number of at least 0.");
  std::vector<Rung> rungs = ladder_candidates(rows, spot, step);
  std::stable_sort(rungs.begin(), rungs.end(),
                   [](const Rung& a, const Rung& b) { return std::fabs(a.room) < std::fabs(b.room); });
  // The count is known not to be negative here; cast to unsigned, a -1 would become huge and cut
  // nothing.
  if (rungs.size() > static_cast<std::uint64_t>(count)) rungs.resize(static_cast<std::size_t>(count));
  std::stable_sort(rungs.begin(), rungs.end(), [](const Rung& a, const Rung& b) { return a.breakEven > b.breakEven; });
  Json out = Json::array();
  for (const Rung& g : rungs) {
    out.push_back(Json{{"side", g.row->side}, {"strike", g.row->strike}, {"breakEven", g.breakEven}, {"room", g.room}});
  }
  return out;
}

}  // namespace gorvast
