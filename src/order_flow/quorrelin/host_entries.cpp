#include "common/candle_table.hpp"
#include "common/entry_args.hpp"
#include "common/errors.hpp"
#include "common/json_stream.hpp"
#include "common/registry.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

using common::Json;

// A required whole-number argument.
std::int64_t whole_arg(const Json& args, std::size_t i, const char* name) {
  if (common::arg(args, i).is_null()) {
    throw common::ValueError(std::string("The argument \"") + name + "\" must be a whole number.");
  }
  return common::count_arg(args, i, name, 0);
}

void write_samples(common::JsonStream& out, const Samples& s) {
  out.begin_record();
  out.key("t");
  out.begin_list();
  for (std::int64_t t : s.t) out.integer(t);
  out.end_list();
  const auto reals = [&](const char* key, const std::vector<double>& xs) {
    out.key(key);
    out.begin_list();
    for (double x : xs) out.real(x);
    out.end_list();
  };
  reals("p", s.p);
  reals("v", s.v);
  out.key("s");
  out.begin_list();
  for (std::int8_t x : s.s) out.integer(x);
  out.end_list();
  reals("n", s.n);
  out.end_record();
}

Json minutes_entry(const Json& args) {
  const std::int64_t interval = whole_arg(args, 1, "interval");
  const std::int64_t offset = common::count_arg(args, 2, "offset", 0);
  const MinuteSamples got = samples_from_minutes(common::arg(args, 0), interval, offset);
  return Json::array({to_json(got.samples), got.label});
}

// The candles read straight from the text, the reply written straight from the arrays.
std::optional<std::string> minutes_text(std::string_view text, const common::WriteOptions& options) {
  auto call = common::read_candle_call(text);
  if (!call) return std::nullopt;
  const std::int64_t interval = whole_arg(call->args, 1, "interval");
  const std::int64_t offset = common::count_arg(call->args, 2, "offset", 0);
  const MinuteSamples got = samples_from_minutes(call->candles, interval, offset);
  common::JsonStream out(options);
  out.reserve(got.samples.size() * 48 + 64);
  out.begin_list();
  write_samples(out, got.samples);
  out.value(got.label);
  out.end_list();
  return out.take();
}

}  // namespace

void register_host_entries(common::Registry& r) {
  r.add("quorrelin.samples_from_ticks", [](const Json& args) {
    return to_json(samples_from_ticks(common::arg(args, 0), common::arg(args, 1), common::arg(args, 2),
                                      common::arg(args, 3)));
  });
  r.add("quorrelin.samples_from_minutes", minutes_entry, minutes_text);
  r.add("quorrelin.bars_from_samples", [](const Json& args) {
    const Samples samples = samples_from_json(common::arg(args, 0), SampleKeys::kPriceVolume);
    const std::int64_t interval = whole_arg(args, 1, "interval");
    const std::int64_t offset = common::count_arg(args, 2, "offset", 0);
    return to_json(bars_from_samples(samples, interval, offset));
  });
}

}  // namespace quorrelin
