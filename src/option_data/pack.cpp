/*
 * Turns a snapshot into its stored body and back. Packing walks the stored keys in order, rounds
 * each side's columns, dumps compact JSON and deflates it. Unpacking inflates, checks the text,
 * parses it and then sets the two flags that the body does not carry. Rounding makes the trip
 * lossy for the columns, and failures at either end surface as ValueError.
 */
#include "option_data/pack.hpp"

#include <cmath>

#include <fmt/format.h>
#include <zlib.h>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "common/numbers.hpp"
#include "common/utf8_check.hpp"
#include "option_data/constants.hpp"

namespace quendal {

namespace {

constexpr int LEVEL = 6;

// An integer column's entry as a whole number, ties to even.
common::Json whole_entry(std::string_view column, double v) {
  auto i = common::round_to_int(v);
  if (!i) {
    throw common::ValueError(fmt::format("A stored \"{}\" value must be a finite number.", column));
  }
  return *i;
}

// When the column is flagged whole, 7.0 is written as 7; a fractional value in such a column is
// still rounded to its places.
common::Json rounded_entry(double v, int places, bool whole) {
  if (whole && std::isfinite(v) && v == std::trunc(v)) {
    if (auto i = common::to_int64(v)) return *i;
  }
  return common::round_to(v, places);
}

common::Json stored_column(std::string_view name, const Column& c, int places, bool whole) {
  common::Json out = common::Json::array();
  for (double v : c) {
    // Null is tested first, because whole_entry would reject it as not finite.
    if (is_null(v)) {
      out.push_back(nullptr);
    } else if (places > 0) {
      out.push_back(rounded_entry(v, places, whole));
    } else {
      out.push_back(whole_entry(name, v));
    }
  }
  return out;
}

common::Json stored_side(const ChainSnapshot& snap, Key k) {
  if (!snap.has(k)) {
    throw common::ValueError(fmt::format("The snapshot has no \"{}\" side to store.", key_name(k)));
  }
  const Side& side = k == Key::ce ? snap.ce : snap.pe;
  common::Json out = common::Json::object();
  for (std::size_t i = 0; i < ROUNDING.size(); ++i) {
    const Column* c = side.column(i);
    // An absent optional column is left out altogether, not written as null.
    if (!c) continue;
    const auto [name, places] = ROUNDING[i];
    // Bit i of whole_columns belongs to column i of ROUNDING, so the two orders must agree.
    out[std::string(name)] = stored_column(name, *c, places, (side.whole_columns >> i) & 1U);
  }
  return out;
}

// The stored keys in body order; a key the snapshot lacks is written as null.
common::Json stored_record(const ChainSnapshot& snap) {
  common::Json out = common::Json::object();
  for (std::string_view key : STORED_KEYS) {
    // Dereferenced unchecked: every name in STORED_KEYS must be a known key.
    const Key k = *key_of(key);
    if (k == Key::ce || k == Key::pe) {
      out[std::string(key)] = stored_side(snap, k);
    } else {
      out[std::string(key)] = snap.has(k) ? value_json(snap, k) : common::Json(nullptr);
    }
  }
  return out;
}

std::string deflate_text(const std::string& text) {
  // The worst-case size, so the output always fits; compress2 then sets size to the real length,
  // and resize trims to it.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), LEVEL);
  if (rc != Z_OK) throw common::ValueError("The minute could not be compressed.");
  out.resize(size);
  return out;
}

std::string inflate_body(std::string_view blob) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw common::ValueError("The stored body could not be inflated.");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blob.data()));
  zs.avail_in = static_cast<uInt>(blob.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  // Runs until the stream ends or fails. A body cut short runs out of input, gives Z_BUF_ERROR and
  // leaves the loop without Z_STREAM_END.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  // Releases the zlib state before the throw below.
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) throw common::ValueError("The stored body is not a complete zlib stream.");
  return out;
}

}  // namespace

std::string _pack(const ChainSnapshot& snap) {
  return deflate_text(common::dump(stored_record(snap), common::compact_text()));
}

ChainSnapshot _unpack(std::string_view blob) {
  const std::string text = inflate_body(blob);
  if (!common::valid_utf8(text)) throw common::ValueError("The stored body is not UTF-8 text.");
  ChainSnapshot snap = from_json(common::parse(text, common::Tokens::kAllow));
  snap.ivSolved = true;
  // mark() records the key as present; the value alone is not enough for it to count as set.
  snap.mark(Key::ivSolved);
  // Holds for every unpacked body, even one packed from a snapshot with mock true.
  snap.mock = false;
  snap.mark(Key::mock);
  return snap;
}

}  // namespace quendal
