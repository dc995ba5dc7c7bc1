// The minute samples' reply text, written straight from the arrays: a large reply writes its
// lists on threads of their own and joins them in order.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/json_stream.hpp"
#include "common/text/text.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

constexpr std::array<const char*, 5> kKeys = {"t", "p", "v", "s", "n"};

// Prices: a taker minute's buy and sell share theirs, so a repeated price copies the text
// written for the first. A finite real's text is its float_repr; a non-finite one is written
// as the options say.
void write_prices(common::JsonStream& out, const std::vector<double>& prices, std::size_t a, std::size_t b) {
  char text[common::FLOAT_REPR_MAX];
  std::size_t size = 0;  // 0 while no text is kept
  std::uint64_t kept = 0;  // the bits of the price whose text is kept (0.0 and -0.0 differ)
  for (std::size_t i = a; i < b; ++i) {
    const double p = prices[i];
    if (!std::isfinite(p)) {
      out.real(p);
      continue;
    }
    const auto bits = std::bit_cast<std::uint64_t>(p);
    if (size == 0 || bits != kept) {
      size = static_cast<std::size_t>(common::write_float_repr(text, p) - text);
      kept = bits;
    }
    out.written(std::string_view(text, size));
  }
}

// Samples a to b of list `which` (kKeys' order) as a list of their values.
void write_list(common::JsonStream& out, const Samples& s, std::size_t which, std::size_t a, std::size_t b) {
  out.begin_list();
  switch (which) {
    case 0:
      for (std::size_t i = a; i < b; ++i) out.integer(s.t[i]);
      break;
    case 3:
      for (std::size_t i = a; i < b; ++i) out.integer(s.s[i]);
      break;
    case 1:
      write_prices(out, s.p, a, b);
      break;
    default: {
      const std::vector<double>& xs = which == 2 ? s.v : s.n;
      for (std::size_t i = a; i < b; ++i) out.real(xs[i]);
    }
  }
  out.end_list();
}

// Room for list `which` of `m` values: its longest number (a time of 20 characters, a side
// of 4, a real of FLOAT_REPR_MAX) and a separator each.
std::size_t list_room(std::size_t which, std::size_t m, const common::WriteOptions& options) {
  const std::size_t widest = which == 0 ? 20 : which == 3 ? 4 : common::FLOAT_REPR_MAX;
  return m * (widest + options.item_sep.size()) + 2;
}

// The five lists written apart in stretches.
common::ListsWritten lists_apart(const Samples& s, const common::WriteOptions& options) {
  const common::ListsApart shape{kKeys.size(), s.size()};
  return common::lists_apart(shape, options, [&](common::JsonStream& part, std::size_t which, std::size_t a,
                                                 std::size_t b) {
    part.reserve(list_room(which, b - a, options));
    write_list(part, s, which, a, b);
  });
}

}  // namespace

// Indented or key-sorted text, which no host reply asks for, goes through the record.
std::string to_text(const MinuteSamples& got, const common::WriteOptions& options) {
  if (options.indent >= 0 || options.key_order != common::KeyOrder::kAsStored) {
    return common::dump(to_json(got), options);
  }
  const Samples& s = got.samples;
  std::optional<common::ListsWritten> written;
  if (s.size() >= common::LISTS_APART_FROM) written = lists_apart(s, options);
  // The reply's room as written, so a large one is taken whole and never copied to grow.
  std::size_t room = 256 + got.label.size() * 12;
  if (written) {
    room += written->bytes();
  } else {
    for (std::size_t which = 0; which < kKeys.size(); ++which) room += list_room(which, s.size(), options);
  }
  common::JsonStream out(options);
  out.reserve(room);
  out.begin_list();
  out.begin_record();
  for (std::size_t which = 0; which < kKeys.size(); ++which) {
    out.key(kKeys[which]);
    written ? written->put(out, which) : write_list(out, s, which, 0, s.size());
  }
  out.end_record();
  out.value(got.label);
  out.end_list();
  return out.take();
}

}  // namespace quorrelin
