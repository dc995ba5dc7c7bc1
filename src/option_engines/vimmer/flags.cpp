// The unusual contract-minutes: each contract's minute volume judged against its own
// history, then the sweep marks of strikes flagged together.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_engines/vimmer/detail.hpp"
#include "option_engines/vimmer/vimmer.hpp"

namespace vimmer {

using namespace detail;
using quendal::Key;

namespace {

// One contract's last sighting and its minute volumes in time order.
struct Contract {
  bool seen = false;
  double volume = 0.0, price = 0.0;
  std::int64_t t = 0;
  std::vector<double> hist;
};

struct ContractKey {
  int side;
  std::uint64_t strike_bits;
  bool operator==(const ContractKey&) const = default;
};
struct KeyHash {
  std::size_t operator()(const ContractKey& k) const { return std::hash<std::uint64_t>{}(k.strike_bits) ^ k.side; }
};

std::uint64_t bits_of(double strike) {
  if (strike == 0.0) strike = 0.0;  // -0 and 0 are one strike
  std::uint64_t b;
  std::memcpy(&b, &strike, sizeof b);
  return b;
}

// The contracts of one side along the snapshot's strikes; kept while the strike list stays.
class Book {
 public:
  const std::vector<Contract*>& slots(int side, const quendal::Column& strikes) {
    auto& s = side_[side];
    if (s.strikes != strikes) {
      s.strikes = strikes;
      s.slots.clear();
      for (double k : strikes)
        s.slots.push_back(std::isnan(k) ? nullptr : &contracts_[ContractKey{side, bits_of(k)}]);
    }
    return s.slots;
  }

 private:
  struct SideSlots {
    quendal::Column strikes;
    std::vector<Contract*> slots;
  };
  std::unordered_map<ContractKey, Contract, KeyHash> contracts_;
  SideSlots side_[2];
};

// One contract-minute under judgement.
struct Minute {
  double traded, dvol, price;
  const std::vector<double>* hist;
};

// The ratio test against the upper median (index count / 2 of the sorted window) without
// sorting: the threshold rises with the value, so the median passes exactly when more than
// count / 2 values pass.
bool passes_ratio(std::span<const double> window, double dvol) {
  std::size_t passing = 0;
  for (double v : window) passing += RATIO_MIN * std::max(v, 1.0) <= dvol ? 1 : 0;
  return passing > window.size() / 2;
}

// The z-score when the three tests hold; the cheap premium test comes first.
std::optional<double> judged_z(const Minute& m, double premium) {
  if (!(premium >= MIN_PREMIUM)) return std::nullopt;
  const std::vector<double>& h = *m.hist;
  const std::size_t count = std::min<std::size_t>(h.size(), WINDOW);
  const std::span<const double> window(h.data() + (h.size() - count), count);
  if (!passes_ratio(window, m.dvol)) return std::nullopt;
  const auto [mean, sd] = _stats(window);
  const double z = (m.dvol - mean) / std::max(sd, 1.0);
  if (!(z >= Z_MIN)) return std::nullopt;
  return z;
}

double lot_of(const ChainSnapshot& s, std::optional<double> lot) {
  if (lot && *lot != 0.0) return *lot;
  if (s.has(Key::lot) && s.lot != 0) return static_cast<double>(s.lot);
  return 1.0;
}

bool whole_key(const ChainSnapshot& s, Key k) { return (s.whole_keys >> static_cast<unsigned>(k)) & 1U; }

// What one call carries from snapshot to snapshot.
struct Walk {
  Book book;
  std::vector<FlagRecord> flags;
  double block;
  std::optional<double> lot;
};

// The snapshot's stored forms of one contract's strike, price and quotes.
struct Forms {
  bool strike, price, bid, ask;
};

FlagRecord record_of(const ChainSnapshot& s, std::string_view side, std::size_t i, const Minute& m, double bid,
                     double ask, const Forms& forms, double premium, double z, const SideRead& read, double block) {
  FlagRecord f;
  f.ts = whole_ts(s);
  f.side = std::string(side);
  f.strike_value = s.strikes[i];
  f.strike = stored(s.strikes[i], forms.strike);
  f.lots = detail::whole_of(m.traded, "traded volume");
  f.price = stored(m.price, forms.price);
  f.bid = stored(bid, forms.bid);
  f.ask = stored(ask, forms.ask);
  f.premium = detail::whole_of(premium, "premium");
  f.z = common::round_to(z, 2);
  f.trade = read.side;
  f.strength = common::round_to(read.strength, 2);
  f.how = read.how;
  f.block = premium >= block;
  return f;
}

std::optional<double> opt(double v) { return std::isnan(v) ? std::nullopt : std::optional<double>(v); }

// Steps 3 to 12 for one option type of one snapshot.
void walk_side(Walk& w, const ChainSnapshot& s, std::size_t side_index, std::int64_t t, double lot) {
  const std::string_view name = SIDES[side_index].first;
  require(s, side_index == 0 ? Key::ce : Key::pe);
  const quendal::Side& rec = side_index == 0 ? s.ce : s.pe;
  const std::size_t ns = s.strikes.size();
  // An absent or empty quote list reads as nulls along the strikes.
  const bool bids = !rec.bid.empty(), asks = !rec.ask.empty();
  const std::size_t n = std::min({ns, rec.volume.size(), rec.ltp.size(), bids ? rec.bid.size() : ns,
                                  asks ? rec.ask.size() : ns});
  const Forms forms{whole_key(s, Key::strikes), (rec.whole_columns & 1U) != 0, bids && (rec.whole_columns >> 5 & 1U),
                    asks && (rec.whole_columns >> 6 & 1U)};
  const std::vector<Contract*>& slots = w.book.slots(static_cast<int>(side_index), s.strikes);
  for (std::size_t i = 0; i < n; ++i) {
    const double vol = rec.volume[i], price = rec.ltp[i];
    Contract* c = slots[i];
    if (std::isnan(vol) || std::isnan(price) || !c) continue;
    const Contract before = {c->seen, c->volume, c->price, c->t, {}};
    c->seen = true, c->volume = vol, c->price = price, c->t = t;
    if (!before.seen || vol < before.volume) continue;  // first sighting, or the day volume reset
    const auto steps = common::round_to_int(static_cast<double>(t - before.t) / 60.0);
    const std::int64_t gap = std::max<std::int64_t>(1, steps.value_or(1));
    const double traded = vol - before.volume;
    const Minute m{traded, traded / static_cast<double>(gap), price, &c->hist};
    if (static_cast<std::int64_t>(c->hist.size()) >= MIN_HIST && gap <= MAX_GAP) {
      const double premium = traded * price * lot;
      if (const auto z = judged_z(m, premium)) {
        const double bid = bids ? rec.bid[i] : quendal::NULL_VALUE, ask = asks ? rec.ask[i] : quendal::NULL_VALUE;
        const SideRead read = read_side(price, opt(bid), opt(ask), before.price);
        w.flags.push_back(record_of(s, name, i, m, bid, ask, forms, premium, *z, read, w.block));
      }
    }
    c->hist.push_back(m.dvol);
  }
}

// Steps 13 and 14: three or more strikes of one type flagged together with one side.
void mark_sweeps(std::vector<FlagRecord>& flags) {
  std::map<std::tuple<std::int64_t, std::string, Trade>, std::set<double>> groups;
  for (const FlagRecord& f : flags)
    if (f.trade != Trade::none) groups[{f.ts, f.side, f.trade}].insert(f.strike_value);
  for (FlagRecord& f : flags) {
    if (f.trade == Trade::none) continue;
    f.sweep = static_cast<std::int64_t>(groups[{f.ts, f.side, f.trade}].size()) >= SWEEP_STRIKES;
  }
}

}  // namespace

std::vector<FlagRecord> flag_minutes(const MinuteSeries& snaps, double block, std::optional<double> lot) {
  Walk w{{}, {}, block, lot};
  for (const auto& sp : snaps) {
    if (!sp) throw common::ValueError("A minute of the series is missing.");
    const ChainSnapshot& s = *sp;
    const std::int64_t t = whole_ts(s);
    require(s, Key::strikes);
    const double lot_size = lot_of(s, lot);
    for (std::size_t side = 0; side < SIDES.size(); ++side) walk_side(w, s, side, t, lot_size);
  }
  mark_sweeps(w.flags);
  return std::move(w.flags);
}

std::pair<double, double> _stats(std::span<const double> values) {
  if (values.empty()) throw common::ValueError("The statistics need at least one value.");
  double sum = 0.0;
  for (double v : values) sum += v;
  const double n = static_cast<double>(values.size());
  const double mean = sum / n;
  double sq = 0.0;
  for (double v : values) sq += (v - mean) * (v - mean);
  return {mean, std::sqrt(sq / n)};
}

}  // namespace vimmer
