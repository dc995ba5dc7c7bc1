// The minute samples' reply text, written straight from the arrays: a large reply writes its
// lists on threads of their own and joins them in order.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/json_stream.hpp"
#include "common/text.hpp"
#include "common/threads.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

// Below this many samples the lists are written in turn: threads would cost more than they save.
constexpr std::size_t kListsApartFrom = 16384;
// Each list is written in this many stretches, so one slow list (reals of 17 digits) does not
// hold up the join.
constexpr std::size_t kStretches = 6;
constexpr common::Parallelism kListWriters{8, 1};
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

// The five lists written apart in stretches and joined in order; a failure (a non-finite
// value the options refuse) is the first one met in list order.
std::array<std::string, 5> lists_apart(const Samples& s, const common::WriteOptions& options) {
  const std::size_t m = s.size();
  std::array<std::array<std::string, kStretches>, 5> stretches;
  common::in_parallel(kKeys.size() * kStretches, "quorrelin-text", kListWriters, [&](std::size_t task) {
    const std::size_t which = task / kStretches, k = task % kStretches;
    const std::size_t a = m * k / kStretches, b = m * (k + 1) / kStretches;
    common::JsonStream part(options);
    part.reserve(list_room(which, b - a, options));
    write_list(part, s, which, a, b);
    stretches[which][k] = part.take();
  });
  // Each stretch is a list of its own ("[x, y]"): its inside goes between one pair of brackets.
  std::array<std::string, 5> texts;
  for (std::size_t which = 0; which < kKeys.size(); ++which) {
    std::size_t room = 2 + (kStretches - 1) * options.item_sep.size();
    for (const std::string& t : stretches[which]) room += t.size() - 2;
    std::string& text = texts[which];
    text.reserve(room);
    text += '[';
    for (std::size_t k = 0; k < kStretches; ++k) {
      if (k > 0) text += options.item_sep;
      const std::string& t = stretches[which][k];
      text.append(t, 1, t.size() - 2);
    }
    text += ']';
  }
  return texts;
}

}  // namespace

// Indented or key-sorted text, which no host reply asks for, goes through the record.
std::string to_text(const MinuteSamples& got, const common::WriteOptions& options) {
  if (options.indent >= 0 || options.key_order != common::KeyOrder::kAsStored) {
    return common::dump(to_json(got), options);
  }
  const Samples& s = got.samples;
  const bool apart = s.size() >= kListsApartFrom;
  std::array<std::string, 5> texts;
  if (apart) texts = lists_apart(s, options);
  // The reply's room as written, so a large one is taken whole and never copied to grow.
  std::size_t room = 256 + got.label.size() * 12;
  for (std::size_t which = 0; which < kKeys.size(); ++which) {
    room += apart ? texts[which].size() : list_room(which, s.size(), options);
  }
  common::JsonStream out(options);
  out.reserve(room);
  out.begin_list();
  out.begin_record();
  for (std::size_t which = 0; which < kKeys.size(); ++which) {
    out.key(kKeys[which]);
    apart ? out.written(texts[which]) : write_list(out, s, which, 0, s.size());
  }
  out.end_record();
  out.value(got.label);
  out.end_list();
  return out.take();
}

}  // namespace quorrelin
