/*
 * Binds the quorrelin calculations to named entries in the host's registry: each entry checks its
 * JSON arguments, calls the matching function and turns the result back into JSON. Three entries
 * also have a text form that reads candles or sample lists straight from the request text and
 * returns nullopt to leave the request to the JSON form. Both forms of an entry share the arity
 * limits and argument readers, so a bad argument draws the same ValueError sentence either way.
 * Nothing is kept between calls.
 */
#include <limits>

#include "common/candles/candle_table.hpp"
#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/json/json_stream.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "common/numbers/tolerant.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

using common::Json;

// How many arguments an entry takes, and the sentence that names them when a call gives
// fewer or more.
struct Arity {
  // Both bounds are inclusive, so {4, 4} demands exactly four arguments and {2, 4} takes two,
  // three or four.
  std::size_t least;
  std::size_t most;
  const char* sentence;
};

constexpr Arity TICKS_ARITY = {4, 4, "samples_from_ticks takes the arguments times, prices, volumes and sides."};
constexpr Arity MINUTES_ARITY = {
    2, 3, "samples_from_minutes takes the arguments candles, interval and the optional offset."};
constexpr Arity CHART_BUBBLES_ARITY = {
    2, 4, "chart_bubbles takes the arguments bars, cfg and the optional interval and now."};
constexpr Arity ANALYSE_ARITY = {
    5, 7, "analyse takes the arguments samples, ohlc, interval, cfg, label and the optional offset and now."};

// A value that is not an array counts as having no arguments and is refused with the same
// sentence, since each arity here asks for at least two.
void check_arity(const Json& args, const Arity& arity) {
  const std::size_t n = args.is_array() ? args.size() : 0;
  if (n < arity.least || n > arity.most) throw common::ValueError(arity.sentence);
}

// A required whole-number argument.
std::int64_t whole_arg(const Json& args, std::size_t i, const char* name) {
  // Null has to be caught before count_arg, which is handed 0 as its fallback; otherwise an
  // omitted interval would pass for an interval of 0.
  if (common::arg(args, i).is_null()) {
    throw common::ValueError(std::string("The argument \"") + name + "\" must be a whole number.");
  }
  return common::count_arg(args, i, name, 0);
}

// An interval of 0 gets past whole_arg. Its refusal comes from samples_from_minutes, which gives
// an empty reply first when no candle is left to bucket.
Json minutes_entry(const Json& args) {
  check_arity(args, MINUTES_ARITY);
  const std::int64_t interval = whole_arg(args, 1, "interval");
  const std::int64_t offset = common::count_arg(args, 2, "offset", 0);
  return to_json(samples_from_minutes(common::arg(args, 0), interval, offset));
}

// The candles read straight from the text (the fields the samples read), the reply written
// straight from the arrays.
std::optional<std::string> minutes_text(std::string_view text, const common::WriteOptions& options) {
  auto call = common::read_candle_call(text, MINUTE_FIELDS);
  if (!call) return std::nullopt;
  // The candles sit in call->candles, but call->args keeps the request's positions: the interval
  // is still argument 1 and the offset argument 2.
  check_arity(call->args, MINUTES_ARITY);
  const std::int64_t interval = whole_arg(call->args, 1, "interval");
  const std::int64_t offset = common::count_arg(call->args, 2, "offset", 0);
  return to_text(samples_from_minutes(call->candles, interval, offset), options);
}

// A per-bar list of numbers; null stands for a non-finite value.
Series series_arg(const Json& args, std::size_t i, const char* name) {
  const Json& v = common::arg(args, i);
  if (!v.is_array()) throw common::ValueError(std::string("The argument \"") + name + "\" must be a list of numbers.");
  Series out;
  out.reserve(v.size());
  for (const Json& x : v) {
    // A gap keeps its slot as NaN, because the lists are matched bar by bar and dropping one
    // element would shift the rest.
    if (x.is_null()) {
      out.push_back(std::numeric_limits<double>::quiet_NaN());
    } else if (auto d = common::number_of(x)) {
      out.push_back(*d);
    } else if (x.is_boolean()) {
      // true counts as 1 and false as 0, so [true, 2.5, null] becomes 1, 2.5 and NaN.
      out.push_back(x.get<bool>() ? 1.0 : 0.0);
    } else {
      throw common::ValueError(std::string("The argument \"") + name + "\" must be a list of numbers.");
    }
  }
  return out;
}

// The argument itself must be a list, but its elements go through truthy without a type check
// here, unlike those of series_arg.
Flags flags_arg(const Json& args, std::size_t i, const char* name) {
  const Json& v = common::arg(args, i);
  if (!v.is_array()) throw common::ValueError(std::string("The argument \"") + name + "\" must be a list of flags.");
  Flags out;
  out.reserve(v.size());
  for (const Json& x : v) out.push_back(common::truthy(x));
  return out;
}

// The lists are read in argument order, so when several are bad the sentence names the first of
// them.
Json bubble_series_entry(const Json& args) {
  const Series o = series_arg(args, 0, "o"), h = series_arg(args, 1, "h"), lo = series_arg(args, 2, "lo"),
               c = series_arg(args, 3, "c"), vol = series_arg(args, 4, "vol"), delta = series_arg(args, 5, "delta");
  const Flags delta_ok = flags_arg(args, 6, "delta_ok");
  const Json& cfg = common::arg(args, 7);
  const Forming forming = common::truthy(common::arg(args, 8)) ? Forming::kForming : Forming::kClosed;
  // bars.anchor is a span over this Series, not a copy, so the Series is declared outside the if
  // and has to live until bubble_series returns.
  std::optional<Series> anchor;
  if (!common::arg(args, 9).is_null()) anchor = series_arg(args, 9, "anchor");
  BubbleBars bars{o, h, lo, c, vol, delta, delta_ok, std::nullopt};
  if (anchor) bars.anchor = std::span<const double>(*anchor);
  Json out = Json::array();
  // A bar without a bubble becomes null instead of being skipped, so position i in the reply still
  // means bar i.
  for (const auto& b : bubble_series(bars, cfg, forming)) out.push_back(b ? to_json(*b) : Json(nullptr));
  return out;
}

// `now` absent, null, false or 0 means the wall clock.
std::optional<double> now_arg(const Json& args, std::size_t i) {
  const Json& v = common::arg(args, i);
  // Booleans are settled before the number reader sees them: true is the time 1.0, false the same
  // as no time given.
  if (v.is_boolean()) return v.get<bool>() ? std::optional<double>(1.0) : std::nullopt;
  return common::optional_number_arg(args, i, "now");
}

// Absent and null both end as 0.0, the interval for which forming_of never reports a forming bar.
double interval_arg(const Json& args, std::size_t i) {
  const Json& v = common::arg(args, i);
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  return common::optional_number_arg(args, i, "interval").value_or(0.0);
}

Json chart_bubbles_entry(const Json& args) {
  check_arity(args, CHART_BUBBLES_ARITY);
  // The interval and now are read before the bars are looked at, so a bad now is refused even when
  // the bar list is empty.
  const double interval = interval_arg(args, 2);
  const std::optional<double> now = now_arg(args, 3);
  return to_json(chart_bubbles(common::arg(args, 0), common::arg(args, 1), interval, now));
}

std::optional<std::string> chart_bubbles_text(std::string_view text, const common::WriteOptions& options) {
  auto call = common::read_candle_call(text);
  // Bars given as positional rows, not records, end here and go to the JSON form.
  if (!call) return std::nullopt;
  check_arity(call->args, CHART_BUBBLES_ARITY);
  const double interval = interval_arg(call->args, 2);
  const std::optional<double> now = now_arg(call->args, 3);
  return to_text(chart_bubbles(call->candles, common::arg(call->args, 1), interval, now), options);
}

Json analyse_entry(const Json& args) {
  check_arity(args, ANALYSE_ARITY);
  const std::int64_t interval = whole_arg(args, 2, "interval");
  const std::int64_t offset = common::count_arg(args, 5, "offset", 0);
  return analyse(common::arg(args, 0), common::arg(args, 1), interval, common::arg(args, 3), common::arg(args, 4),
                 offset, now_arg(args, 6));
}

// The text's sample lists as Samples; nullopt for anything the general reader must word
// (a missing list, unequal lengths, a time or side that is no whole number in range).
std::optional<Samples> samples_of(std::vector<std::optional<std::vector<double>>>& lists) {
  // The first pass proves that lists[0] itself is present, which lets the later passes dereference
  // it for the length comparison.
  for (const auto& l : lists) {
    if (!l || l->size() != lists[0]->size()) return std::nullopt;
  }
  Samples s;
  s.t.reserve(lists[0]->size());
  for (double x : *lists[0]) {
    const auto t = common::to_int64(x);
    // One time that cannot be converted gives up the whole request; dropping just that sample
    // would put the lists out of step.
    if (!t) return std::nullopt;
    s.t.push_back(*t);
  }
  s.s.reserve(lists[3]->size());
  for (double x : *lists[3]) {
    const auto side = common::to_int64(x);
    // The range is tested before the narrowing cast, which would otherwise turn a side of 128 into
    // -128.
    if (!side || *side < INT8_MIN || *side > INT8_MAX) return std::nullopt;
    s.s.push_back(static_cast<std::int8_t>(*side));
  }
  // The moves come after the last early return, and they empty lists 1, 2 and 4, so the caller
  // must not read those afterwards.
  s.p = std::move(*lists[1]);
  s.v = std::move(*lists[2]);
  s.n = std::move(*lists[4]);
  return s;
}

// The samples and the rows read straight from the text; the reply is small.
std::optional<std::string> analyse_text(std::string_view text, const common::WriteOptions& options) {
  // The order of these keys fixes the indexes used in samples_of: 0 is t, 1 is p, 2 is v, 3 is s
  // and 4 is n.
  auto call = common::read_lists_record_candle_call(text, {"t", "p", "v", "s", "n"});
  if (!call) return std::nullopt;
  const Json& args = call->args;
  check_arity(args, ANALYSE_ARITY);
  std::optional<Samples> samples = samples_of(call->lists);
  if (!samples) return std::nullopt;
  const std::int64_t interval = whole_arg(args, 2, "interval");
  const std::int64_t offset = common::count_arg(args, 5, "offset", 0);
  return common::dump(analyse(*samples, call->candles, interval, common::arg(args, 3), common::arg(args, 4), offset,
                              now_arg(args, 6)),
                      options);
}

}  // namespace

// An entry added with a third argument can also answer from raw text; the others have the JSON
// form alone.
void register_host_entries(common::Registry& r) {
  r.add("quorrelin.samples_from_ticks", [](const Json& args) {
    check_arity(args, TICKS_ARITY);
    return to_json(samples_from_ticks(common::arg(args, 0), common::arg(args, 1), common::arg(args, 2),
                                      common::arg(args, 3)));
  });
  r.add("quorrelin.samples_from_minutes", minutes_entry, minutes_text);
  r.add("quorrelin.bars_from_samples", [](const Json& args) {
    // The samples are read before the interval, so a record lacking "v" is reported ahead of a bad
    // interval. With kPriceVolume a record without "s" and "n" is accepted.
    const Samples samples = samples_from_json(common::arg(args, 0), SampleKeys::kPriceVolume);
    const std::int64_t interval = whole_arg(args, 1, "interval");
    const std::int64_t offset = common::count_arg(args, 2, "offset", 0);
    return to_json(bars_from_samples(samples, interval, offset));
  });
  r.add("quorrelin.bubble_series", bubble_series_entry);
  r.add("quorrelin.chart_bubbles", chart_bubbles_entry, chart_bubbles_text);
  r.add("quorrelin.analyse", analyse_entry, analyse_text);
}

}  // namespace quorrelin
