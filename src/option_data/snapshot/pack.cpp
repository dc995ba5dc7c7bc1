#include "option_data/snapshot/pack.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <zlib.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8_check.hpp"
#include "common/threads/thread_kept.hpp"
#include "option_data/snapshot/constants.hpp"

namespace quendal {

namespace {

constexpr int LEVEL = 6;

// --- writing the text ----------------------------------------------------------------
// The writer follows the common JSON writer's compact form: integers in decimal, floats
// as their shortest round-trip text with ".0" when integral, NaN tokens, ASCII escapes.

void put_int(std::string& out, std::int64_t i) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void put_float(std::string& out, double d) {
  if (std::isfinite(d)) {
    common::append_float_repr(out, d);
  } else {
    out += std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity";
  }
}

void put_number_or_null(std::string& out, double d) {
  if (is_null(d)) {
    out += "null";
  } else {
    put_float(out, d);
  }
}

// Plain printable ASCII goes out as it is; anything that needs escaping goes through
// the common writer.
void put_text(std::string& out, const std::string& s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
      out += common::dump(common::Json(s), common::compact_text());
      return;
    }
  }
  out += '"';
  out += s;
  out += '"';
}

void put_key(std::string& out, std::string_view key, bool first) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

// The reading time: an integer when whole, as the record form writes it.
void put_ts(std::string& out, double ts) {
  if (is_null(ts)) {
    out += "null";
    return;
  }
  if (std::isfinite(ts) && ts == std::trunc(ts)) {
    if (auto i = common::to_int64(ts)) {
      put_int(out, *i);
      return;
    }
  }
  put_float(out, ts);
}

void put_plain_column(std::string& out, const Column& c) {
  out += '[';
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i) out += ',';
    put_number_or_null(out, c[i]);
  }
  out += ']';
}

// A value already rounded to `places` (1 to 15) decimals: it is the double nearest some
// n / 10^places, and while |n| < 2^52 / 10 no other decimal of as many digits reads back as
// the same double (they lie 10^-(places+1) apart, more than its spacing), so
// its shortest text is n / 10^places without trailing zeros. Values outside that range,
// below 1e-4 (written with an exponent) or zero take the general writer.
void put_rounded(std::string& out, double r, int places) {
  static constexpr double POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  static constexpr std::int64_t IPOW10[] = {1,          10,          100,          1000,
                                            10000,      100000,      1000000,      10000000,
                                            100000000,  1000000000,  10000000000,  100000000000,
                                            1000000000000, 10000000000000, 100000000000000,
                                            1000000000000000};
  const double p = POW10[places];
  const double scaled = std::fabs(r) * p;
  const std::int64_t least = places > 4 ? IPOW10[places - 4] : 1;
  if (!(scaled < 450359962737049.6) || !(scaled >= static_cast<double>(least))) return put_float(out, r);
  const auto n = static_cast<std::int64_t>(std::nearbyint(scaled));
  if (static_cast<double>(n) / p != std::fabs(r)) return put_float(out, r);
  if (r < 0) out += '-';
  put_int(out, n / IPOW10[places]);
  std::int64_t frac = n % IPOW10[places];
  if (frac == 0) {
    out += ".0";
    return;
  }
  int digits = places;
  while (frac % 10 == 0) {
    frac /= 10;
    --digits;
  }
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, frac).ptr;
  out += '.';
  out.append(static_cast<std::size_t>(digits - (end - buf)), '0');
  out.append(buf, end);
}

// One entry of a stored side column: null stays null; places above 0 round (a whole
// value of an integer column stays an integer); places 0 give an integer, ties to even.
void put_stored_entry(std::string& out, std::string_view column, double v, int places, bool whole) {
  if (is_null(v)) {
    out += "null";
  } else if (places > 0) {
    if (whole && std::isfinite(v) && v == std::trunc(v)) {
      if (auto i = common::to_int64(v)) {
        put_int(out, *i);
        return;
      }
    }
    put_rounded(out, common::round_to(v, places), places);
  } else {
    auto i = common::round_to_int(v);
    if (!i && !std::isfinite(v)) {
      throw common::ValueError(fmt::format("A stored \"{}\" value must be a finite number.", column));
    }
    if (!i) {
      throw common::ValueError(
          fmt::format("A stored \"{}\" value of {} is too large to store as a whole number.", column, common::py_str(common::Json(v))));
    }
    put_int(out, *i);
  }
}

void put_stored_side(std::string& out, const ChainSnapshot& snap, Key k) {
  if (!snap.has(k)) {
    throw common::ValueError(fmt::format("The snapshot has no \"{}\" side to store.", key_name(k)));
  }
  const Side& side = k == Key::ce ? snap.ce : snap.pe;
  out += '{';
  bool first = true;
  for (std::size_t i = 0; i < ROUNDING.size(); ++i) {
    const Column* c = side.column(i);
    if (!c) continue;
    const auto [name, places] = ROUNDING[i];
    const bool whole = (side.whole_columns >> i) & 1U;
    const std::vector<bool>& whole_at = side.whole_entries[i];
    put_key(out, name, first);
    first = false;
    out += '[';
    for (std::size_t j = 0; j < c->size(); ++j) {
      if (j) out += ',';
      put_stored_entry(out, name, (*c)[j], places, whole || (j < whole_at.size() && whole_at[j]));
    }
    out += ']';
  }
  out += '}';
}

// The keys the totals hold, in their order; the count as an integer.
void put_agg(std::string& out, const Agg& a) {
  out += '{';
  bool first = true;
  for (const auto& [name, member] : AGG_FIELDS) {
    const std::optional<double>& v = a.*member;
    if (!v) continue;
    put_key(out, name, first);
    first = false;
    const std::optional<std::int64_t> count = name == "strikes" ? common::to_int64(*v) : std::nullopt;
    if (count) {
      put_int(out, *count);
    } else {
      put_number_or_null(out, *v);
    }
  }
  out += '}';
}

// A stored key other than the two sides, as the record form holds it.
void put_stored_value(std::string& out, const ChainSnapshot& s, Key k) {
  switch (k) {
    case Key::symbol: return put_text(out, s.symbol);
    case Key::exchange: return put_text(out, s.exchange);
    case Key::expiry: return put_text(out, s.expiry);
    case Key::lotSource: return put_text(out, s.lotSource);
    case Key::source: return put_text(out, s.source);
    case Key::ts: return put_ts(out, s.ts);
    case Key::spot: return put_number_or_null(out, s.spot);
    case Key::spotPrev: return put_number_or_null(out, *s.spotPrev);
    case Key::fwd: return put_number_or_null(out, *s.fwd);
    case Key::T: return put_number_or_null(out, *s.T);
    case Key::lot: return put_int(out, s.lot);
    case Key::band: return put_int(out, s.band);
    case Key::strikes: return put_plain_column(out, s.strikes);
    case Key::agg: return put_agg(out, *s.agg);
    default: out += "null";
  }
}

// --- zlib ------------------------------------------------------------------------------
// One stream of each kind per thread, reset between bodies: a reset stream writes the
// same bytes as a new one without setting up its tables again.

struct Deflater {
  z_stream zs{};
  bool ready = deflateInit(&zs, LEVEL) == Z_OK;
  ~Deflater() {
    if (ready) deflateEnd(&zs);
  }
};

struct Inflater {
  z_stream zs{};
  bool ready = inflateInit(&zs) == Z_OK;
  std::string out;  // the last inflated text
  ~Inflater() {
    if (ready) inflateEnd(&zs);
  }
};

std::string deflate_text(const std::string& text) {
  thread_local Deflater d;
  if (!d.ready || deflateReset(&d.zs) != Z_OK) throw common::ValueError("The minute could not be compressed.");
  std::string out(deflateBound(&d.zs, static_cast<uLong>(text.size())), '\0');
  d.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  d.zs.avail_in = static_cast<uInt>(text.size());
  d.zs.next_out = reinterpret_cast<Bytef*>(out.data());
  d.zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&d.zs, Z_FINISH) != Z_STREAM_END) throw common::ValueError("The minute could not be compressed.");
  out.resize(out.size() - d.zs.avail_out);
  return out;
}

// An inflated text in the thread's buffer, which stays the thread's while it is held.
struct Inflated {
  common::ThreadKept<Inflater>::Lease buffer;
  std::string_view text;
};

// The buffer keeps its room for the thread's next body until a quiet moment frees it.
Inflated inflate_body(std::string_view blob) {
  thread_local common::ThreadKept<Inflater> kept;
  common::ThreadKept<Inflater>::Lease lease = kept.lease();
  Inflater& f = *lease;
  if (!f.ready || inflateReset(&f.zs) != Z_OK) throw common::ValueError("The stored body could not be inflated.");
  f.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blob.data()));
  f.zs.avail_in = static_cast<uInt>(blob.size());
  std::string& out = f.out;
  out.resize(std::max<std::size_t>(out.capacity(), std::max<std::size_t>(16384, 4 * blob.size())));
  std::size_t used = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (used == out.size()) out.resize(2 * out.size());
    f.zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    f.zs.avail_out = static_cast<uInt>(out.size() - used);
    rc = inflate(&f.zs, Z_NO_FLUSH);
    used = out.size() - f.zs.avail_out;
  }
  if (rc != Z_STREAM_END) throw common::ValueError("The stored body is not a complete zlib stream.");
  return {std::move(lease), std::string_view(out.data(), used)};
}

// --- reading the text ------------------------------------------------------------------

// Bodies are written in ASCII, which is valid UTF-8 as it stands; only other text needs
// the full check.
bool all_ascii(std::string_view text) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

bool stored_key(Key k) {
  for (std::string_view name : STORED_KEYS) {
    if (key_name(k) == name) return true;
  }
  return false;
}

// Keys whose null is a value of its own; for the others null reads as absent.
bool keeps_null(Key k) { return k == Key::fwd || k == Key::T || k == Key::spotPrev || k == Key::spot; }

// RapidJSON events straight into the snapshot. Any event outside the body's shape (an
// unknown or repeated key, a value of another kind) stops the parse, and the caller hands
// the text to the general reader.
class BodyReader {
 public:
  explicit BodyReader(ChainSnapshot& s) : s_(s) {}

  bool Null() { return scalar(NULL_VALUE, false, true); }
  bool Bool(bool) { return false; }
  bool Int(int i) { return scalar(static_cast<double>(i), true, false); }
  bool Uint(unsigned u) { return scalar(static_cast<double>(u), true, false); }
  bool Int64(std::int64_t i) { return scalar(static_cast<double>(i), true, false); }
  bool Uint64(std::uint64_t u) {
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return scalar(static_cast<double>(u), true, false);
  }
  bool Double(double d) { return scalar(d, false, false); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* p, rapidjson::SizeType n, bool);
  bool Key(const char* p, rapidjson::SizeType n, bool);
  bool StartObject();
  bool EndObject(rapidjson::SizeType);
  bool StartArray();
  bool EndArray(rapidjson::SizeType);

  // Columns the body lacks among the eight come as all null, aligned with the strikes.
  void finish();

 private:
  enum class At { start, top, side, agg, column, done };

  bool scalar(double d, bool integer, bool null);
  bool top_scalar(double d, bool integer, bool null);
  bool agg_scalar(double d, bool null);
  // The number, or every strike, came as an integer: the record form writes it so.
  void note_whole(quendal::Key k) { s_.whole_keys |= 1U << static_cast<unsigned>(k); }

  ChainSnapshot& s_;
  At at_ = At::start;
  At column_parent_ = At::top;
  quendal::Key key_ = quendal::Key::symbol;
  std::uint32_t seen_ = 0;       // top-level keys read
  std::uint16_t side_seen_ = 0;  // columns of the current side
  std::uint16_t agg_seen_ = 0;
  std::size_t column_index_ = 0;
  std::size_t agg_index_ = 0;
  Side* side_ = nullptr;
  std::uint16_t filled_[2] = {0, 0};  // columns of ce and pe read from a list
  Column* column_ = nullptr;
  bool all_int_ = true;
  bool track_ints_ = false;          // the column rounds, so its integer elements are noted
  std::vector<std::uint32_t> ints_;  // positions of the integer elements of the column
  Agg agg_;
};

bool BodyReader::Key(const char* p, rapidjson::SizeType n, bool) {
  const std::string_view name(p, n);
  if (at_ == At::top) {
    auto k = key_of(name);
    if (!k || !stored_key(*k)) return false;
    const std::uint32_t bit = 1U << static_cast<unsigned>(*k);
    if (seen_ & bit) return false;
    seen_ |= bit;
    key_ = *k;
    return true;
  }
  if (at_ == At::side) {
    for (std::size_t i = 0; i < COLUMN_NAMES.size(); ++i) {
      if (COLUMN_NAMES[i] != name) continue;
      if (side_seen_ & (1U << i)) return false;
      side_seen_ |= static_cast<std::uint16_t>(1U << i);
      column_index_ = i;
      return true;
    }
    return false;
  }
  if (at_ == At::agg) {
    for (std::size_t i = 0; i < AGG_FIELDS.size(); ++i) {
      if (AGG_FIELDS[i].first != name) continue;
      if (agg_seen_ & (1U << i)) return false;
      agg_seen_ |= static_cast<std::uint16_t>(1U << i);
      agg_index_ = i;
      return true;
    }
  }
  return false;
}

bool BodyReader::scalar(double d, bool integer, bool null) {
  switch (at_) {
    case At::top: return top_scalar(d, integer, null);
    case At::agg: return agg_scalar(d, null);
    case At::column:
      if (integer) {
        if (track_ints_) ints_.push_back(static_cast<std::uint32_t>(column_->size()));
      } else if (!null) {
        all_int_ = false;
      }
      column_->push_back(d);
      return true;
    case At::side: return null;  // a null column reads as an absent one
    default: return false;
  }
}

bool BodyReader::top_scalar(double d, bool integer, bool null) {
  if (null && !keeps_null(key_)) {
    s_.mark_null(key_);  // absent to readers, null in the record form
    return true;
  }
  switch (key_) {
    case Key::ts: s_.ts = d; break;
    case Key::spot: s_.spot = d; break;
    case Key::spotPrev: s_.spotPrev = d; break;
    case Key::fwd: s_.fwd = d; break;
    case Key::T: s_.T = d; break;
    case Key::lot:
    case Key::band: {
      auto i = common::to_int64(d);  // a count, truncated as the record reader does
      if (!i) return false;
      (key_ == Key::lot ? s_.lot : s_.band) = *i;
      break;
    }
    default: return false;
  }
  const bool number_key = key_ == Key::spot || key_ == Key::spotPrev || key_ == Key::fwd || key_ == Key::T;
  if (integer && number_key) note_whole(key_);
  s_.mark(key_);
  return true;
}

bool BodyReader::agg_scalar(double d, bool null) {
  std::optional<double> Agg::*member = AGG_FIELDS[agg_index_].second;
  if (null) {
    agg_.*member = NULL_VALUE;
  } else if (member == &Agg::strikes) {
    auto i = common::to_int64(d);  // a count, truncated as the record reader does
    if (!i) return false;
    agg_.*member = static_cast<double>(*i);
  } else {
    agg_.*member = d;
  }
  return true;
}

bool BodyReader::String(const char* p, rapidjson::SizeType n, bool) {
  if (at_ != At::top) return false;
  std::string* target = nullptr;
  switch (key_) {
    case Key::symbol: target = &s_.symbol; break;
    case Key::exchange: target = &s_.exchange; break;
    case Key::expiry: target = &s_.expiry; break;
    case Key::lotSource: target = &s_.lotSource; break;
    case Key::source: target = &s_.source; break;
    default: return false;
  }
  target->assign(p, n);
  s_.mark(key_);
  return true;
}

bool BodyReader::StartObject() {
  if (at_ == At::start) {
    at_ = At::top;
    return true;
  }
  if (at_ != At::top) return false;
  if (key_ == Key::ce || key_ == Key::pe) {
    side_ = key_ == Key::ce ? &s_.ce : &s_.pe;
    side_seen_ = 0;
    at_ = At::side;
  } else if (key_ == Key::agg) {
    at_ = At::agg;
  } else {
    return false;
  }
  s_.mark(key_);
  return true;
}

bool BodyReader::EndObject(rapidjson::SizeType) {
  switch (at_) {
    case At::top: at_ = At::done; return true;
    case At::side: at_ = At::top; return true;
    case At::agg:
      s_.agg = agg_;
      at_ = At::top;
      return true;
    default: return false;
  }
}

bool BodyReader::StartArray() {
  if (at_ == At::top && key_ == Key::strikes) {
    column_ = &s_.strikes;
    s_.mark(key_);
  } else if (at_ == At::side) {
    filled_[side_ == &s_.ce ? 0 : 1] |= static_cast<std::uint16_t>(1U << column_index_);
    if (column_index_ == 8) side_->bdelta.emplace();
    if (column_index_ == 9) side_->bvega.emplace();
    column_ = side_->column(column_index_);
  } else {
    return false;
  }
  column_->clear();
  column_->reserve(s_.strikes.size());  // the sides follow the strikes in a body
  column_parent_ = at_;
  all_int_ = true;
  track_ints_ = at_ == At::side && ROUNDING[column_index_].second > 0;
  ints_.clear();
  at_ = At::column;
  return true;
}

bool BodyReader::EndArray(rapidjson::SizeType) {
  if (at_ != At::column) return false;
  at_ = column_parent_;
  if (at_ != At::side) {
    if (all_int_ && !column_->empty()) note_whole(quendal::Key::strikes);
    return true;
  }
  if (all_int_ && !column_->empty()) {
    side_->whole_columns |= static_cast<std::uint16_t>(1U << column_index_);
  } else if (!ints_.empty()) {
    std::vector<bool>& whole = side_->whole_entries[column_index_];
    whole.assign(column_->size(), false);
    for (std::uint32_t j : ints_) whole[j] = true;
  }
  return true;
}

void BodyReader::finish() {
  const std::size_t n = s_.strikes.size();
  for (int k = 0; k < 2; ++k) {
    if (!s_.has(k == 0 ? Key::ce : Key::pe)) continue;
    Side& side = k == 0 ? s_.ce : s_.pe;
    for (std::size_t i = 0; i < 8; ++i) {
      if (!(filled_[k] & (1U << i))) side.column(i)->assign(n, NULL_VALUE);
    }
  }
}

}  // namespace

namespace detail {

std::string body_text(const ChainSnapshot& snap) {
  std::string out;
  out.reserve(4096 + 1024 * snap.strikes.size() / 4);
  out += '{';
  bool first = true;
  for (std::string_view key : STORED_KEYS) {
    const Key k = *key_of(key);
    put_key(out, key, first);
    first = false;
    if (k == Key::ce || k == Key::pe) {
      put_stored_side(out, snap, k);
    } else if (snap.has(k)) {
      put_stored_value(out, snap, k);
    } else {
      out += "null";
    }
  }
  out += '}';
  return out;
}

std::optional<ChainSnapshot> read_body_text(std::string_view text) {
  ChainSnapshot snap;
  BodyReader handler(snap);
  rapidjson::Reader reader;
  rapidjson::MemoryStream ms(text.data(), text.size());
  constexpr unsigned FLAGS =
      rapidjson::kParseFullPrecisionFlag | rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNanAndInfFlag;
  if (!reader.Parse<FLAGS>(ms, handler)) return std::nullopt;
  for (std::size_t i = ms.Tell(); i < text.size(); ++i) {
    const char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
  }
  handler.finish();
  return snap;
}

}  // namespace detail

std::string _pack(const ChainSnapshot& snap) { return deflate_text(detail::body_text(snap)); }

ChainSnapshot _unpack(std::string_view blob) {
  const Inflated body = inflate_body(blob);
  const std::string_view text = body.text;
  if (!all_ascii(text) && !common::valid_utf8(text)) throw common::ValueError("The stored body is not UTF-8 text.");
  std::optional<ChainSnapshot> fast = detail::read_body_text(text);
  ChainSnapshot snap = fast ? std::move(*fast) : from_json(common::parse(text, common::Tokens::kAllow));
  snap.set<Key::ivSolved>(true);
  snap.set<Key::mock>(false);
  return snap;
}

}  // namespace quendal
