/*
 * Registers the functions of this module under names beginning with "wyndle.", each in two forms:
 * one takes parsed JSON arguments, the other the text of the call. The text forms let
 * read_number_lists_call read the leading number lists, and return no value before computing
 * anything when it yields nothing. Otherwise both forms run the same calculation, mostly through
 * shared helpers such as tape_call and quantile_call, so that they check and answer alike. Lists
 * arrive as doubles, and those that need whole numbers are converted and checked first.
 */
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/candles/candle_table.hpp"
#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/json/json_stream.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace wyndle {

namespace {

using common::Json;

// The order is that of the call's first five arguments, and OwnedTape relies on it when it picks
// lists by index.
constexpr const char* kTapeNames[] = {"a", "t", "p", "q", "s"};

std::vector<std::int64_t> whole_list(const std::vector<double>& values, const char* name) {
  std::vector<std::int64_t> out(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Converting back catches a lost fraction: a whole of 3 set against 3.5 differs and is
    // refused.
    const auto whole = common::to_int64(values[k]);
    if (!whole || static_cast<double>(*whole) != values[k]) {
      throw common::ValueError(fmt::format("Every element of \"{}\" must be a whole number.", name));
    }
    out[k] = *whole;
  }
  return out;
}

std::vector<std::int8_t> side_list(const std::vector<double>& values) {
  std::vector<std::int8_t> out(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double v = values[k];
    // The range is tested in a form that NaN fails, and before the cast, because casting a double
    // that does not fit into int8_t is undefined. 1.5 passes the range but fails the trunc test.
    if (!(v >= -128.0 && v <= 127.0) || std::trunc(v) != v) {
      throw common::ValueError("Every element of \"s\" must be a whole number from -128 to 127.");
    }
    out[k] = static_cast<std::int8_t>(v);
  }
  return out;
}

// The five trade lists as typed arrays, owned here while the tape views them.
struct OwnedTape {
  std::vector<std::int64_t> a, t;
  std::vector<double> p, q;
  std::vector<std::int8_t> s;

  // Needs five lists in the order of kTapeNames. The p and q lists are moved out, so the caller
  // must not read them afterwards; the other three are converted into new lists.
  explicit OwnedTape(std::vector<std::vector<double>>& lists)
      : a(whole_list(lists[0], "a")),
        t(whole_list(lists[1], "t")),
        p(std::move(lists[2])),
        q(std::move(lists[3])),
        s(side_list(lists[4])) {}
  // The result only views the members, so it must not outlive this object.
  Tape tape() const { return Tape{a, t, p, q, s}; }
};

std::vector<std::vector<double>> json_lists(const Json& args, std::size_t count, const char* const* names) {
  // names must hold at least count entries, since names[k] is the name given for argument k.
  std::vector<std::vector<double>> lists;
  for (std::size_t k = 0; k < count; ++k) lists.push_back(common::number_list_arg(args, k, names[k]));
  return lists;
}

// Hands back a reference instead of a copy, so args must stay alive while the settings are in use.
// A list, a text or a number is refused here.
const Json& settings_arg(const Json& args, std::size_t i) {
  const Json& v = common::arg(args, i);
  if (!v.is_null() && !v.is_object()) throw common::ValueError("The argument \"settings\" must be a record or null.");
  return v;
}

using TapeCall = Json (*)(const Tape&, const Json&, std::int64_t, std::int64_t);

// (a, t, p, q, s, settings, from_ms, limit) with the lists already read.
Json tape_call(TapeCall f, std::int64_t default_limit, std::vector<std::vector<double>>& lists, const Json& args) {
  // owned has to live until f returns. The remaining arguments are read at places 5 to 7 of the
  // full call, so the args from the text form must keep those positions although their lists were
  // read separately.
  const OwnedTape owned(lists);
  const Json& settings = settings_arg(args, 5);
  const std::int64_t from_ms = common::count_arg(args, 6, "from_ms", 0);
  return f(owned.tape(), settings, from_ms, common::count_arg(args, 7, "limit", default_limit));
}

common::Entry tape_entry(TapeCall f, std::int64_t default_limit) {
  // The function pointer and the limit are captured by value, so the entry stays valid after this
  // function returns.
  return [f, default_limit](const Json& args) {
    auto lists = json_lists(args, 5, kTapeNames);
    return tape_call(f, default_limit, lists, args);
  };
}

common::TextEntry tape_text(TapeCall f, std::int64_t default_limit) {
  return [f, default_limit](std::string_view text, const common::WriteOptions& out) -> std::optional<std::string> {
    // call is not const because building the tape moves lists out of it.
    auto call = common::read_number_lists_call(text, 5);
    if (!call) return std::nullopt;
    return common::dump(tape_call(f, default_limit, call->lists, call->args), out);
  };
}

void write_reals(common::JsonStream& w, const char* key, std::span<const double> values) {
  w.key(key);
  w.begin_list();
  for (double v : values) w.real(v);
  w.end_list();
}

// Callers name Int themselves, since a vector argument does not let the compiler deduce it through
// a span.
template <class Int>
void write_integers(common::JsonStream& w, const char* key, std::span<const Int> values) {
  w.key(key);
  w.begin_list();
  for (Int v : values) w.integer(v);
  w.end_list();
}

// The parent orders of a large tape written straight into text, as dump(to_json(...)).
std::string orders_text(const ParentOrders& o, const common::WriteOptions& out) {
  common::JsonStream w(out);
  // A size estimate made up front to avoid regrowing the text: 1000 orders reserve 120100
  // characters for the eight lists and their keys.
  w.reserve(o.size() * 120 + 100);
  w.begin_record();
  // The keys and their order have to stay in step with to_json, or the two forms of
  // wyndle.parent_orders would answer differently.
  write_integers<std::int64_t>(w, "ms", o.ms);
  write_integers<std::int8_t>(w, "side", o.side);
  write_reals(w, "qty", o.qty);
  write_reals(w, "usd", o.usd);
  write_reals(w, "price", o.price);
  write_reals(w, "lo", o.lo);
  write_reals(w, "hi", o.hi);
  write_integers<std::int64_t>(w, "fills", o.fills);
  w.end_record();
  return w.take();
}

std::optional<std::string> parent_orders_text(std::string_view text, const common::WriteOptions& out) {
  auto call = common::read_number_lists_call(text, 5);
  if (!call) return std::nullopt;
  // Named rather than temporary, so the lists are still there while parent_orders reads the tape.
  const OwnedTape owned(call->lists);
  return orders_text(parent_orders(owned.tape()), out);
}

// (ms, values, quantile, window_ms, min_periods) with the two lists already read.
Json quantile_call(std::vector<std::vector<double>>& lists, const Json& args) {
  // Only the times must be whole numbers; the values in lists[1] are passed on as the doubles they
  // are.
  const std::vector<std::int64_t> ms = whole_list(lists[0], "ms");
  const double quantile = common::number_arg(args, 2, "quantile");
  const std::int64_t window_ms = common::count_arg(args, 3, "window_ms", DEFAULT_WINDOW_MS);
  const std::vector<double> values = rolling_quantile(
      ms, lists[1], quantile, window_ms, common::count_arg(args, 4, "min_periods", DEFAULT_MIN_PERIODS));
  return Json(values);
}

}  // namespace

// The JSON form and the text form of a name are added together, so a change to one usually has to
// be made to the other as well.
void register_host_entries(common::Registry& r) {
  r.add(
      "wyndle.parent_orders",
      [](const Json& args) {
        auto lists = json_lists(args, 5, kTapeNames);
        const OwnedTape owned(lists);
        return to_json(parent_orders(owned.tape()));
      },
      parent_orders_text);
  // Static storage lets the lambda below use the array without capturing it.
  static constexpr const char* kQuantileNames[] = {"ms", "values"};
  r.add(
      "wyndle.rolling_quantile",
      [](const Json& args) {
        auto lists = json_lists(args, 2, kQuantileNames);
        return quantile_call(lists, args);
      },
      [](std::string_view text, const common::WriteOptions& out) -> std::optional<std::string> {
        auto call = common::read_number_lists_call(text, 2);
        if (!call) return std::nullopt;
        return common::dump(quantile_call(call->lists, call->args), out);
      });
  // The same default limit goes to both forms; with different ones, a call without a limit could
  // return different rows depending on the form.
  r.add("wyndle.whales", tape_entry(whales, WHALES_LIMIT), tape_text(whales, WHALES_LIMIT));
  r.add("wyndle.deep_lite", tape_entry(deep_lite, DEEP_LIMIT), tape_text(deep_lite, DEEP_LIMIT));
  static constexpr const char* kTickNames[] = {"p"};
  // Takes a single list and no further arguments, so both forms call tick_of directly.
  r.add(
      "wyndle.tick_of", [](const Json& args) { return Json(tick_of(json_lists(args, 1, kTickNames)[0])); },
      [](std::string_view text, const common::WriteOptions& out) -> std::optional<std::string> {
        auto call = common::read_number_lists_call(text, 1);
        if (!call) return std::nullopt;
        return common::dump(Json(tick_of(call->lists[0])), out);
      });
}

}  // namespace wyndle
