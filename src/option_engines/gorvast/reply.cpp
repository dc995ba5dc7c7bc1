// The trap map reply: every book as a row, per-side totals with the squeeze pressure,
// covering events, trap zones, the pain ladder and the spot path.
#include <algorithm>
#include <cmath>

#include "common/numbers/numbers.hpp"
#include "option_engines/gorvast/figures.hpp"
#include "option_engines/gorvast/gorvast.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace gorvast {

namespace {

// The strike step when the chain does not tell one.
constexpr double kDefaultStep = 50.0;
// Near the money: within this many expected moves or 3 strike steps, whichever is wider.
constexpr double kBandMoves = 1.5;
// At the default step of 50 this makes a band of at least 150 points.
constexpr double kBandSteps = 3.0;
// The ladder's rungs.
constexpr std::int64_t kLadderCount = 8;

// Figures of the last snapshot that are the same for every row, worked out once before the rows
// are built.
struct LastMinute {
  double spot;
  double T;
  double carry;
  double rate;
  double lot;
  IvOf iv_now;
};

// The last snapshot's IVs by side and strike, paired up to the shorter list.
IvOf ivs_now(const quendal::ChainSnapshot& last) {
  IvOf out;
  for (const SideSpec& s : SIDES) {
    const quendal::Column& iv = (s.type == dunmere::OptionType::kCall ? last.ce : last.pe).iv;
    const std::size_t n = std::min(last.strikes.size(), iv.size());
    // Keys hold the strike as a double and are looked up by exact value, so a book finds its
    // volatility only under the identical strike. A strike listed twice keeps the later entry.
    for (std::size_t i = 0; i < n; ++i) out[BookKey{s.type, last.strikes[i]}] = detail::entry(iv, i);
  }
  return out;
}

// Turns a book into the rounded row that the rest of the reply is built from. The break-even is
// searched only for a book worth reading; otherwise it stays null, as it does without a volatility
// or time left.
WriterRow row_for(const BookKey& key, const BookEntry& held, const LastMinute& m) {
  const Book& b = held.book;
  const std::optional<double> avg = b.avg();
  std::optional<double> be;
  if (b.meaningful()) {
    const auto iv = m.iv_now.find(key);
    be = break_even_spot(avg, b.strike, b.type, iv == m.iv_now.end() ? std::nullopt : iv->second, m.T, m.rate,
                         m.carry);
  }
  WriterRow r;
  r.side = std::string(side_key(key.side));
  r.strike = detail::listed(b.strike, held.whole.strike);
  r.ltp = b.ltp ? detail::listed(*b.ltp, held.whole.ltp) : Json(nullptr);
  r.oi = b.oi ? detail::listed(*b.oi, held.whole.oi) : Json(nullptr);
  r.open = detail::whole(b.open, "open contracts");
  // Rounded for the row only; the break-even above was found from the unrounded average.
  if (avg) r.avg = common::round_to(*avg, 2);
  r.unrealised = detail::whole(b.unrealised(m.lot), "open P&L");
  r.realised = detail::whole(b.realised, "realised P&L");
  r.older = detail::whole(b.older, "older contracts");
  if (be) r.breakEven = common::round_to(*be, 1);
  r.cover = b.cover;
  r.deltaBack = detail::whole(b.delta_back, "delta bought back");
  r.peak = detail::whole(b.peak, "peak contracts");
  r.meaningful = b.meaningful();
  return r;
}

// One side's totals over the rows' rounded values.
Json side_totals(const std::vector<WriterRow>& rows, std::string_view side, double spot, double band) {
  std::int64_t open = 0, realised = 0, under = 0, whole = 0;
  for (const WriterRow& r : rows) {
    if (r.side != side) continue;
    // Added before the meaningful check: what is already realised counts for every book of the
    // side, while open P&L and pressure need a book worth reading.
    realised += r.realised;
    if (!r.meaningful) continue;
    open += r.unrealised;
    const double k = *common::number_of(r.strike);
    // A strike exactly band away counts as near. Written as a negated <=, the test also skips a
    // distance that is not a number.
    if (!(std::fabs(k - spot) <= band)) continue;
    if (r.unrealised < 0) under += -r.unrealised;
    // Gains and losses both add their size, so pressure is the losing share of all open P&L near
    // the money: 300 lost and 100 gained give 300 / 400 = 0.75.
    whole += r.unrealised < 0 ? -r.unrealised : r.unrealised;
  }
  // With nothing near the money, or only zeros, the division is avoided and pressure is 0.
  const double pressure =
      whole != 0 ? common::round_to(static_cast<double>(under) / static_cast<double>(whole), 4) : 0.0;
  return Json{{"open", open}, {"realised", realised}, {"pressure", pressure}};
}

// Rows with a dated covering by (cover, strike); equal ones keep row order.
std::vector<const WriterRow*> covering_rows(const std::vector<WriterRow>& rows) {
  std::vector<const WriterRow*> out;
  for (const WriterRow& r : rows) {
    // The pointers lead into the caller's rows, which must stay alive and unchanged while the
    // result is used.
    if (r.cover) out.push_back(&r);
  }
  // Stability matters for ties: a call and a put with the same start and strike stay in row order,
  // call first.
  std::stable_sort(out.begin(), out.end(), [](const WriterRow* a, const WriterRow* b) {
    if (*a->cover != *b->cover) return *a->cover < *b->cover;
    return *common::number_of(a->strike) < *common::number_of(b->strike);
  });
  return out;
}

void add_covering(Json& reply, const std::vector<WriterRow>& rows) {
  Json events = Json::array();
  std::int64_t delta_back = 0;
  for (const WriterRow* r : covering_rows(rows)) {
    events.push_back(Json{{"side", r->side}, {"strike", r->strike}, {"deltaBack", r->deltaBack}, {"ts", *r->cover}});
    // Sums the rounded row values, so the total always equals the sum of the listed events.
    delta_back += r->deltaBack;
  }
  reply["covering"] = std::move(events);
  reply["deltaBack"] = delta_back;
}

// Copies the rows whose strike is among the shown ones, compared as exact doubles.
std::vector<WriterRow> shown_rows(const std::vector<WriterRow>& rows, const std::vector<double>& shown) {
  std::vector<WriterRow> out;
  for (const WriterRow& r : rows) {
    const double k = *common::number_of(r.strike);
    if (std::find(shown.begin(), shown.end(), k) != shown.end()) out.push_back(r);
  }
  return out;
}

Json spot_path(const quendal::MinuteSeries& snaps) {
  Json out = Json::array();
  for (const quendal::SnapshotPtr& s : snaps) {
    out.push_back(Json{{"ts", detail::whole_ts(*s)}, {"spot", detail::listed_spot(*s)}});
  }
  return out;
}

}  // namespace

// Takes the finished heat columns by value and moves them into the reply. Rows are built first,
// since the totals, covering, zones and ladder all read them. snaps serves only the spot path,
// which has an entry for every snapshot whatever the heat interval.
Json _describe(const quendal::ChainSnapshot& last, const Books& books, Json columns,
               const std::vector<double>& shown, double lot, double rate, const quendal::MinuteSeries& snaps) {
  const LastMinute m{last.spot, detail::time_left(last), _carry(last), rate, lot, ivs_now(last)};
  const double measured = dunmere::strike_step(last.strikes);
  // A step of 0 or NaN would leave the band and the zones without a usable width, so 50 takes its
  // place.
  const double step = measured == 0.0 || std::isnan(measured) ? kDefaultStep : measured;
  const std::optional<double> em = expected_move(last);
  // Without an expected move the steps alone decide. With step 50 and a move of 102, 1.5 x 102 =
  // 153 beats 3 x 50 = 150.
  const double band = std::max(kBandSteps * step, em && *em != 0.0 ? kBandMoves * *em : 0.0);

  std::vector<WriterRow> rows;
  rows.reserve(books.size());
  for (const auto& [key, held] : books) rows.push_back(row_for(key, held, m));

  // Keys appear in the order they are assigned, and the tests compare that order.
  Json reply = Json::object();
  reply["spot"] = detail::listed_spot(last);
  reply["ts"] = detail::whole_ts(last);
  reply["lot"] = lot;
  reply["step"] = step;
  reply["expectedMove"] = detail::decimals(em, 2);
  // Only the reported band is rounded; the totals below use the full value.
  reply["band"] = common::round_to(band, 1);
  reply["strikes"] = Json::array();
  for (const double k : shown) reply["strikes"].push_back(detail::listed(k, detail::whole_strikes(last)));
  reply["heat"] = std::move(columns);
  reply["now"] = Json::array();
  for (const WriterRow& r : rows) reply["now"].push_back(to_json(r));
  reply["totals"] = Json::object();
  for (const SideSpec& s : SIDES) reply["totals"][std::string(s.name)] = side_totals(rows, s.name, m.spot, band);
  add_covering(reply, rows);
  reply["zones"] = trap_zones(rows, m.spot, step);
  // The ladder sees the shown strikes only, whereas the zones above are formed from all rows.
  reply["ladder"] = pain_ladder(shown_rows(rows, shown), m.spot, step, kLadderCount);
  reply["spotPath"] = spot_path(snaps);
  return reply;
}

}  // namespace gorvast
