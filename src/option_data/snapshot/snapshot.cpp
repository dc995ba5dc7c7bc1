/*
 * Converts a ChainSnapshot to and from its JSON record and keeps the order in which the record's
 * keys were set. Reading goes through from_json, which sends each member to a known field, a memo
 * or the unknown keys and gives it a rank as it goes. Writing goes through to_json, which asks
 * slot_order to sort those ranks and then builds each value. Ranks, null bits and integer bits all
 * live in the snapshot, so a record can come back with its keys in place, its nulls kept and its
 * integers still integers. A field assigned directly, without mark, has no rank.
 */
#include "option_data/snapshot/snapshot.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/value/json_build.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace quendal {

common::Json entry_json(double v, bool whole) {
  if (is_null(v)) return nullptr;
  if (whole && std::isfinite(v) && v == std::trunc(v)) {
    // A whole number that does not fit 64 bits falls through and is written as a float.
    if (auto i = common::to_int64(v)) return *i;
  }
  return v;
}

namespace {

// Indexed by the numeric value of Key, in both directions: key_name reads entry k, and key_of
// turns a position back into a Key. A new key therefore needs its name at the same position here
// as in the enum.
constexpr std::array<std::string_view, KEY_COUNT> KEY_NAMES = {
    "symbol", "exchange", "expiry", "expiries", "ts", "spot", "lot", "lotSource",
    "source", "band", "mock", "strikes", "ce", "ceSid", "pe", "peSid",
    "oiFeedUnit", "fwd", "T", "ivSolved", "agg", "spotPrev", "fallback"};
// A name left out would leave the last entries empty.
static_assert(KEY_NAMES.back() == "fallback", "one name per key of Key, in its order");

// Being noreturn lets the readers below dereference their optionals right after the check that
// calls this.
[[noreturn]] void wrong(std::string_view key, std::string_view what) {
  throw common::ValueError(fmt::format("The chain snapshot's \"{}\" must be {}.", key, what));
}

// --- writing -------------------------------------------------------------------------

bool whole_key(const ChainSnapshot& s, Key k) { return (s.whole_keys >> static_cast<unsigned>(k)) & 1U; }

common::Json number_json(const ChainSnapshot& s, Key k, double v) { return entry_json(v, whole_key(s, k)); }

// One flag serves the whole column, which suits strikes and Greeks; the columns of a side go
// through side_column_json, which decides element by element.
common::Json column_json(const Column& c, bool whole) {
  common::Json out = common::Json::array();
  for (double v : c) out.push_back(entry_json(v, whole));
  return out;
}

common::Json texts_json(const std::vector<std::string>& texts) {
  common::Json out = common::Json::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

// Each element keeps the kind it came in, also an integer among fractions.
common::Json side_column_json(const Side& side, std::size_t i, const Column& c) {
  common::Json out = common::Json::array();
  for (std::size_t j = 0; j < c.size(); ++j) out.push_back(entry_json(c[j], side.whole_entry(i, j)));
  return out;
}

common::Json side_json(const Side& side) {
  common::Json out = common::Json::object();
  for (std::size_t i = 0; i < COLUMN_NAMES.size(); ++i) {
    // The first eight columns exist even when empty, so they are written every time; only bdelta
    // and bvega can be nullptr here, and then their key is left out.
    if (const Column* c = side.column(i)) out[std::string(COLUMN_NAMES[i])] = side_column_json(side, i, *c);
  }
  return out;
}

common::Json greeks_json(const Greeks& g) {
  common::Json out = common::Json::object();
  // The pairs hold pointers so that the loop does not copy the Greek columns.
  for (auto [name, side] : {std::pair{"ce", &g.ce}, std::pair{"pe", &g.pe}}) {
    common::Json s = common::Json::object();
    // Greeks carry no integer marks, so a delta of 1 is written as 1.0.
    s["delta"] = column_json(side->delta, false);
    s["gamma"] = column_json(side->gamma, false);
    s["theta"] = column_json(side->theta, false);
    s["vega"] = column_json(side->vega, false);
    out[name] = std::move(s);
  }
  return out;
}

// No bit of whole_keys is kept for ts: its value alone decides, so 1700000000.0 is written as
// 1700000000 and 1700000000.5 stays a float.
common::Json ts_json(double ts) { return entry_json(ts, true); }

// --- reading -------------------------------------------------------------------------

std::string text_of(std::string_view key, const common::Json& v) {
  if (!v.is_string()) wrong(key, "a text");
  return v.get<std::string>();
}

// Null turns into NaN, which entry_json turns back into null on writing.
double number_or_null(std::string_view key, const common::Json& v) {
  if (v.is_null()) return NULL_VALUE;
  auto d = common::number_of(v);
  if (!d) wrong(key, "a number or null");
  return *d;
}

double number_value(std::string_view key, const common::Json& v) {
  auto d = common::number_of(v);
  if (!d) wrong(key, "a number");
  return *d;
}

std::int64_t count_value(std::string_view key, const common::Json& v) {
  auto d = common::number_of(v);
  std::optional<std::int64_t> i = d ? common::to_int64(*d) : std::nullopt;
  if (!i) wrong(key, "a whole number");
  return *i;
}

bool flag_value(std::string_view key, const common::Json& v) {
  if (!v.is_boolean()) wrong(key, "true or false");
  return v.get<bool>();
}

// `whole` tells whether every number came as an integer; `entries`, for a list of both
// integers and fractions, which elements did.
Column column_of(std::string_view key, const common::Json& v, bool* whole, std::vector<bool>* entries = nullptr) {
  if (!v.is_array()) wrong(key, "a list of numbers");
  Column out;
  out.reserve(v.size());
  // Nulls set neither flag, so [1, null, 3] counts as a column of integers, while [1, 2.5, null]
  // counts as mixed.
  bool any_int = false, any_fraction = false;
  for (const auto& e : v) {
    if (e.is_number_integer()) any_int = true;
    else if (!e.is_null()) any_fraction = true;
    out.push_back(number_or_null(key, e));
  }
  if (whole) *whole = !v.empty() && !any_fraction;
  // Only a mixed column pays for a flag per element: [1, 2.5, null] gives true, false, false. For
  // a uniform column `entries` stays empty and `whole` says it all.
  if (entries && any_int && any_fraction) {
    entries->assign(v.size(), false);
    for (std::size_t j = 0; j < v.size(); ++j) (*entries)[j] = v[j].is_number_integer();
  }
  return out;
}

std::vector<std::string> texts_of(std::string_view key, const common::Json& v) {
  if (!v.is_array()) wrong(key, "a list of texts");
  std::vector<std::string> out;
  out.reserve(v.size());
  // An element that is not a text is converted rather than refused, unlike the single texts read
  // by text_of.
  for (const auto& e : v) out.push_back(e.is_string() ? e.get<std::string>() : common::py_str(e));
  return out;
}

// Columns the record lacks among the eight come as all null, so each lines up with the
// strikes; an absent broker Greek column stays absent.
Side side_of(std::string_view key, const common::Json& v, std::size_t n) {
  if (!v.is_object()) wrong(key, "a record of columns");
  Side side;
  for (std::size_t i = 0; i < COLUMN_NAMES.size(); ++i) {
    const common::Json& c = common::get(v, COLUMN_NAMES[i]);
    // A column given as null is treated like a missing one.
    if (c.is_null()) {
      if (i < 8) side.column(i)->assign(n, NULL_VALUE);
      continue;
    }
    bool whole = false;
    Column col = column_of(fmt::format("{}.{}", key, COLUMN_NAMES[i]), c, &whole, &side.whole_entries[i]);
    // bdelta and bvega are assigned by name because column(8) and column(9) return nullptr until
    // their optional holds a value, so there is nothing to write through yet.
    if (i < 8) {
      *side.column(i) = std::move(col);
    } else if (i == 8) {
      side.bdelta = std::move(col);
    } else {
      side.bvega = std::move(col);
    }
    if (whole) side.whole_columns |= static_cast<std::uint16_t>(1U << i);
  }
  return side;
}

// The totals the record holds: a missing key stays missing and a null one null, so a
// reader can tell either from a total of 0.
Agg agg_of(const common::Json& v) {
  if (!v.is_object()) wrong("agg", "a record");
  Agg a;
  for (const auto& [name, member] : AGG_FIELDS) {
    // Looked up with find so that a missing key can be told from one held as null, which the two
    // branches below store differently.
    const auto it = v.find(name);
    if (it == v.end()) continue;
    const std::string key = fmt::format("agg.{}", name);
    if (it->is_null()) a.*member = NULL_VALUE;
    else if (name == "strikes") a.*member = static_cast<double>(count_value(key, *it));
    else a.*member = number_value(key, *it);
  }
  return a;
}

// The previous close as the header reads it, never refused: numeric text is its number,
// true and false are 1.0 and 0.0, and other text, lists and records are none.
double prev_close_of(const common::Json& v) {
  if (v.is_string()) return common::finite_float(v).value_or(NULL_VALUE);
  if (v.is_number() || v.is_boolean()) return *common::py_float(v);
  return NULL_VALUE;
}

// The integer flag is not asked for, as greeks_json writes floats. A null in place of one of the
// four lists is refused by column_of.
SideGreeks side_greeks_of(const common::Json& v) {
  SideGreeks g;
  g.delta = column_of("_greeks.delta", common::get(v, "delta"), nullptr);
  g.gamma = column_of("_greeks.gamma", common::get(v, "gamma"), nullptr);
  g.theta = column_of("_greeks.theta", common::get(v, "theta"), nullptr);
  g.vega = column_of("_greeks.vega", common::get(v, "vega"), nullptr);
  return g;
}

// Numbers that came as JSON integers are written back as integers.
void note_whole(ChainSnapshot& s, Key k, const common::Json& v) {
  // Looks at the JSON value rather than the number stored, because a double no longer shows
  // whether 100 or 100.0 came in. A spotPrev given as text or true is not a JSON integer, so it is
  // written back as a float.
  bool whole = false;
  switch (k) {
    case Key::spot: case Key::fwd: case Key::T: case Key::spotPrev: whole = v.is_number_integer(); break;
    case Key::strikes:
      // Nulls do not spoil an integer list: [100, null, 200] is written back with integers, and
      // [100, 150.5] with floats. v is known to be a list here, since read_key has already refused
      // anything else.
      whole = !v.empty() && std::all_of(v.begin(), v.end(), [](const common::Json& e) {
        return e.is_null() || e.is_number_integer();
      });
      break;
    default: return;
  }
  // The bit position is the Key's value: spot is 5, so it sets 32. The 32-bit mask has room for
  // the 23 keys.
  if (whole) s.whole_keys |= 1U << static_cast<unsigned>(k);
}

// Only stores the value; from_json marks the key afterwards. A throw leaves the half-read snapshot
// to be discarded there.
void read_key(ChainSnapshot& s, Key k, const common::Json& v) {
  const std::string_view name = key_name(k);
  switch (k) {
    case Key::symbol: s.symbol = text_of(name, v); break;
    case Key::exchange: s.exchange = text_of(name, v); break;
    case Key::expiry: s.expiry = text_of(name, v); break;
    case Key::expiries: s.expiries = texts_of(name, v); break;
    case Key::ts: s.ts = number_value(name, v); break;
    case Key::spot: s.spot = number_or_null(name, v); break;
    case Key::lot: s.lot = count_value(name, v); break;
    case Key::lotSource: s.lotSource = text_of(name, v); break;
    case Key::source: s.source = text_of(name, v); break;
    case Key::band: s.band = count_value(name, v); break;
    case Key::mock: s.mock = common::truthy(v); break;  // true-like, as the header reads it
    case Key::strikes: s.strikes = column_of(name, v, nullptr); break;
    case Key::ce: break;  // read once the strikes are known
    case Key::ceSid: s.ceSid = texts_of(name, v); break;
    case Key::pe: break;
    case Key::peSid: s.peSid = texts_of(name, v); break;
    case Key::oiFeedUnit: s.oiFeedUnit = text_of(name, v); break;
    case Key::fwd: s.fwd = number_or_null(name, v); break;
    case Key::T: s.T = number_or_null(name, v); break;
    case Key::ivSolved: s.ivSolved = flag_value(name, v); break;
    case Key::agg: s.agg = agg_of(v); break;
    case Key::spotPrev: s.spotPrev = prev_close_of(v); break;
    case Key::fallback: s.fallback = text_of(name, v); break;
  }
}

// Keys whose null is a value of its own; for the others null reads as absent (the
// record form still writes it).
bool keeps_null(Key k) { return k == Key::fwd || k == Key::T || k == Key::spotPrev || k == Key::spot; }

void read_memo(ChainSnapshot& s, const std::string& key, const common::Json& v) {
  if (key == "_atm") {
    // A null `_atm` is dropped: the memo stays empty and gets no place, so the record form does
    // not write it back.
    if (v.is_null()) return;
    s.atm.set(count_value(key, v));
    s.mark_memo(0);
    return;
  }
  if (!v.is_object()) wrong(key, "a record");
  s.greeks.set(Greeks{side_greeks_of(common::get(v, "ce")), side_greeks_of(common::get(v, "pe"))});
  s.mark_memo(1);
}

}  // namespace

std::optional<Key> key_of(std::string_view name) {
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    if (KEY_NAMES[i] == name) return static_cast<Key>(i);
  }
  return std::nullopt;
}

std::string_view key_name(Key k) { return KEY_NAMES[static_cast<std::size_t>(k)]; }

// Shares the const overload's switch. The cast only takes away the const added on this line, as
// the side itself is not const here.
Column* Side::column(std::size_t i) {
  return const_cast<Column*>(static_cast<const Side*>(this)->column(i));
}

// The case numbers follow COLUMN_NAMES, and the bits of whole_columns and the slots of
// whole_entries use the same numbering, so all of them must change together.
const Column* Side::column(std::size_t i) const {
  switch (i) {
    case 0: return &ltp;
    case 1: return &oi;
    case 2: return &prevOi;
    case 3: return &volume;
    case 4: return &iv;
    case 5: return &bid;
    case 6: return &ask;
    case 7: return &prevClose;
    case 8: return bdelta ? &*bdelta : nullptr;
    case 9: return bvega ? &*bvega : nullptr;
    default: return nullptr;
  }
}

// An optional key is present as soon as it holds a value, marked or not, and a fwd of NaN counts
// as present. The other keys have a default value that looks like any other, so only a mark
// without a null bit makes them present.
bool ChainSnapshot::has(Key k) const {
  switch (k) {
    case Key::expiries: return expiries.has_value();
    case Key::ceSid: return ceSid.has_value();
    case Key::peSid: return peSid.has_value();
    case Key::oiFeedUnit: return oiFeedUnit.has_value();
    case Key::fwd: return fwd.has_value();
    case Key::T: return T.has_value();
    case Key::spotPrev: return spotPrev.has_value();
    case Key::ivSolved: return ivSolved.has_value();
    case Key::agg: return agg.has_value();
    case Key::fallback: return fallback.has_value();
    default: return rank_[static_cast<std::size_t>(k)] != NO_RANK && !null_key(k);
  }
}

void ChainSnapshot::mark(Key k) {
  auto& r = rank_[static_cast<std::size_t>(k)];
  // A key marked again keeps its first place, so updating a value does not move it to the end.
  if (r == NO_RANK) r = take_rank();
  null_keys_ &= ~(1U << static_cast<unsigned>(k));
}

void ChainSnapshot::mark_null(Key k) {
  // Must come before the bit is set, because mark clears it.
  mark(k);
  null_keys_ |= 1U << static_cast<unsigned>(k);
}

bool ChainSnapshot::null_key(Key k) const { return (null_keys_ >> static_cast<unsigned>(k)) & 1U; }

// Values stay as they are. Keys told by their mark become absent until marked again, while
// optional keys, unknown keys and memos remain and are written after the newly placed ones.
void ChainSnapshot::clear_order() {
  rank_ = filled_ranks();
  // Keeps one entry per unknown key, since these ranks are matched to `extra` by position.
  extra_rank_.assign(extra_rank_.size(), NO_RANK);
  memo_rank_ = {NO_RANK, NO_RANK};
  next_rank_ = 0;
  null_keys_ = 0;
}

void ChainSnapshot::index_extra() {
  // The cast reaches the ordered object's underlying vector, which gives access by position
  // instead of a search by name.
  const auto& members = static_cast<const common::Json::object_t::Container&>(extra.get_ref<const common::Json::object_t&>());
  extra_index_.clear();
  extra_index_.reserve(members.size());
  for (std::size_t j = 0; j < members.size(); ++j) extra_index_.emplace(members[j].first, j);
}

void ChainSnapshot::add_extra(const std::string& name, common::Json value) {
  auto& members = static_cast<common::Json::object_t::Container&>(extra.get_ref<common::Json::object_t&>());
  // Differing sizes mean that `extra` was assigned as a whole, so the index is rebuilt before it
  // is used.
  if (extra_index_.size() != members.size()) index_extra();
  const auto [it, added] = extra_index_.emplace(name, members.size());
  // A name already there gets the new value and keeps both its position and its rank.
  if (!added) {
    members[it->second].second = std::move(value);
    return;
  }
  members.emplace_back(name, std::move(value));
  // Members that came in with a whole `extra` have no rank yet, so they are filled with NO_RANK
  // first. With three such members, the new one then lands at index 3, matching its position.
  extra_rank_.resize(members.size() - 1, NO_RANK);
  extra_rank_.push_back(take_rank());
}

void ChainSnapshot::mark_memo(std::size_t which) {
  if (which < memo_rank_.size() && memo_rank_[which] == NO_RANK) memo_rank_[which] = take_rank();
}

// Copies places and null bits but no values. The ranks of unknown keys go by position, so they fit
// only if `extra` lists the same keys in the same order. next_rank_ comes along so that keys
// marked later follow the adopted ones.
void ChainSnapshot::adopt_order(const ChainSnapshot& other) {
  rank_ = other.rank_;
  extra_rank_ = other.extra_rank_;
  memo_rank_ = other.memo_rank_;
  next_rank_ = other.next_rank_;
  null_keys_ = other.null_keys_;
}

// A key told by its mark becomes absent; an optional key that still holds a value stays present
// and is written after the placed ones.
void ChainSnapshot::unmark(Key k) {
  rank_[static_cast<std::size_t>(k)] = NO_RANK;
  null_keys_ &= ~(1U << static_cast<unsigned>(k));
}

std::vector<ChainSnapshot::Slot> ChainSnapshot::slot_order() const {
  // Keys never placed follow every placed one: known, then unknown, then memo keys.
  constexpr std::uint64_t UNPLACED = std::uint64_t{1} << 32;
  // Each slot gets a 64-bit sort number. A real rank fits in 32 bits, so every unplaced key sorts
  // after it: an unplaced fwd, key 17, gets 4294967296 + 17.
  std::vector<std::pair<std::uint64_t, Slot>> ranked;
  ranked.reserve(KEY_COUNT + extra.size() + 2);
  auto place = [](std::uint32_t rank, std::uint64_t unplaced) {
    return rank == NO_RANK ? unplaced : std::uint64_t{rank};
  };
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    const auto k = static_cast<Key>(i);
    // Keys held as null are taken in as well, which has alone would leave out, so that to_json can
    // write them back as null.
    if (has(k) || null_key(k)) ranked.push_back({place(rank_[i], UNPLACED + i), {Slot::known, i}});
  }
  for (std::size_t j = 0; j < extra.size(); ++j) {
    // extra_rank_ can be shorter than `extra` when that was assigned directly; the members beyond
    // it count as unplaced.
    const std::uint32_t r = j < extra_rank_.size() ? extra_rank_[j] : NO_RANK;
    ranked.push_back({place(r, 2 * UNPLACED + j), {Slot::unknown, j}});
  }
  const bool memo_set[2] = {atm.get() != nullptr, greeks.get() != nullptr};
  for (std::size_t m = 0; m < 2; ++m) {
    if (memo_set[m]) ranked.push_back({place(memo_rank_[m], 3 * UNPLACED + m), {Slot::memo, m}});
  }
  // take_rank repeats its last number once it reaches the limit, so ranks can be equal; the stable
  // sort then keeps known keys before unknown ones and memos last.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Slot> out;
  out.reserve(ranked.size());
  for (const auto& [r, slot] : ranked) out.push_back(slot);
  return out;
}

// Uses the same numbering as slot_order but covers known keys that are present, so nulls held in
// place, unknown keys and memos do not appear.
std::vector<Key> ChainSnapshot::key_order() const {
  std::vector<std::pair<std::uint64_t, Key>> ranked;
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    auto k = static_cast<Key>(i);
    if (!has(k)) continue;
    const std::uint64_t r = rank_[i] == NO_RANK ? (std::uint64_t{1} << 32) + i : std::uint64_t{rank_[i]};
    ranked.emplace_back(r, k);
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<Key> out;
  out.reserve(ranked.size());
  for (auto& [r, k] : ranked) out.push_back(k);
  return out;
}

// The caller must have checked has(k), because the optional members are dereferenced without a
// test. A fwd, T or spotPrev of NaN passes that check and comes out as null.
common::Json value_json(const ChainSnapshot& s, Key k) {
  switch (k) {
    case Key::symbol: return s.symbol;
    case Key::exchange: return s.exchange;
    case Key::expiry: return s.expiry;
    case Key::expiries: return texts_json(*s.expiries);
    case Key::ts: return ts_json(s.ts);
    case Key::spot: return number_json(s, k, s.spot);
    case Key::lot: return s.lot;
    case Key::lotSource: return s.lotSource;
    case Key::source: return s.source;
    case Key::band: return s.band;
    case Key::mock: return s.mock;
    case Key::strikes: return column_json(s.strikes, whole_key(s, k));
    case Key::ce: return side_json(s.ce);
    case Key::ceSid: return texts_json(*s.ceSid);
    case Key::pe: return side_json(s.pe);
    case Key::peSid: return texts_json(*s.peSid);
    case Key::oiFeedUnit: return *s.oiFeedUnit;
    case Key::fwd: return number_json(s, k, *s.fwd);
    case Key::T: return number_json(s, k, *s.T);
    case Key::ivSolved: return *s.ivSolved;
    case Key::agg: return agg_json(*s.agg);
    case Key::spotPrev: return number_json(s, k, *s.spotPrev);
    case Key::fallback: return *s.fallback;
  }
  return nullptr;
}

bool Agg::empty() const {
  for (const auto& [name, member] : AGG_FIELDS) {
    // Tests whether the key exists, not its number: a total held as null is NaN inside a set
    // optional, so the record is not empty.
    if (this->*member) return false;
  }
  return true;
}

common::Json agg_json(const Agg& a) {
  common::Json out = common::Json::object();
  for (const auto& [name, member] : AGG_FIELDS) {
    const std::optional<double>& v = a.*member;
    if (!v) continue;
    // Only the strike count is written as an integer; a ceOi of 1500 comes out as 1500.0. A null
    // total is written as null, while a missing one was skipped above.
    common::append_new(out, std::string(name), name == "strikes" ? entry_json(*v, true) : entry_json(*v, false));
  }
  return out;
}

// Every key of the record form is written once, so each is appended without a search.
common::Json to_json(const ChainSnapshot& snap) {
  common::Json out = common::Json::object();
  const auto& extras =
      static_cast<const common::Json::object_t::Container&>(snap.extra.get_ref<const common::Json::object_t&>());
  for (const auto& slot : snap.slot_order()) {
    if (slot.kind == ChainSnapshot::Slot::known) {
      const auto k = static_cast<Key>(slot.index);
      // A known slot without a present value can only be a key held as null, so value_json is not
      // called for it.
      common::append_new(out, std::string(key_name(k)), snap.has(k) ? value_json(snap, k) : common::Json(nullptr));
    } else if (slot.kind == ChainSnapshot::Slot::unknown) {
      const auto& [name, value] = extras[slot.index];
      // An unknown key must not share its name with a known key or a memo, as nothing here looks
      // for a name already written.
      common::append_new(out, name, value);
    } else if (slot.index == 0) {
      // slot_order lists a memo only once it is filled, and a filled memo is not emptied again, so
      // the pointer is not null.
      common::append_new(out, "_atm", *snap.atm.get());
    } else {
      common::append_new(out, "_greeks", greeks_json(*snap.greeks.get()));
    }
  }
  return out;
}

ChainSnapshot from_json(const common::Json& record) {
  if (!record.is_object()) throw common::ValueError("A chain snapshot must be a record.");
  ChainSnapshot s;
  // The record's own order sets the ranks: for fwd, an unknown key and symbol in that order, they
  // are 0, 1 and 2.
  for (auto it = record.begin(); it != record.end(); ++it) {
    const std::string& name = it.key();
    if (name == "_atm" || name == "_greeks") {
      read_memo(s, name, it.value());
      continue;
    }
    auto k = key_of(name);
    if (!k) {
      s.add_extra(name, it.value());
      continue;
    }
    // A null lot or symbol only gets a place and a null bit, and its field keeps the default. A
    // null spot, fwd, T or spotPrev goes on to read_key and is stored as NaN, so it counts as
    // present.
    if (it.value().is_null() && !keeps_null(*k)) {
      s.mark_null(*k);
      continue;
    }
    read_key(s, *k, it.value());
    note_whole(s, *k, it.value());
    s.mark(*k);
  }
  // Sides are read after the loop because a record may list ce before strikes, and missing columns
  // are filled to the number of strikes. Without strikes that number is 0.
  if (s.has(Key::ce)) s.ce = side_of("ce", common::get(record, "ce"), s.strikes.size());
  if (s.has(Key::pe)) s.pe = side_of("pe", common::get(record, "pe"), s.strikes.size());
  return s;
}

// A lot or text held as null fails here like a missing one, whereas a null spot or fwd passes, so
// callers that need a number must still test for NaN.
void require(const ChainSnapshot& snap, Key k, std::string_view holder) {
  if (!snap.has(k)) throw common::ValueError(fmt::format("{} has no \"{}\".", holder, key_name(k)));
}

common::Json series_json(const MinuteSeries& series) {
  common::Json out = common::Json::array();
  // Every pointer in the series is dereferenced, so none may be null.
  for (const SnapshotPtr& snap : series) out.push_back(to_json(*snap));
  return out;
}

}  // namespace quendal
