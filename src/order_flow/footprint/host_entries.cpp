#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/candles/candle_table.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "order_flow/footprint/footprint.hpp"

namespace footprint {

namespace {

using common::Json;

std::int64_t whole_arg(const Json& args, std::size_t i, const char* name) {
  if (common::arg(args, i).is_null()) {
    throw common::ValueError(fmt::format("The argument \"{}\" must be a whole number.", name));
  }
  return common::count_arg(args, i, name, 0);
}

// The row argument as given: a number or null (a text or a flag is refused here).
Json row_arg(const Json& args, std::size_t i) {
  common::optional_number_arg(args, i, "row");
  return common::arg(args, i);
}

// (…, interval, row, tick, limit, offset = 0) from position `first` on.
Grid grid_args(const Json& args, std::size_t first) {
  return Grid{.interval = whole_arg(args, first, "interval"),
              .row = row_arg(args, first + 1),
              .tick = common::optional_number_arg(args, first + 2, "tick").value_or(0.0),
              .limit = whole_arg(args, first + 3, "limit"),
              .offset = common::count_arg(args, first + 4, "offset", 0)};
}

// Tick times lose their fraction, as whole numbers of the grid's unit.
std::vector<std::int64_t> tick_times(const std::vector<double>& values) {
  std::vector<std::int64_t> out(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    const auto t = common::to_int64(values[k]);
    if (!t) throw common::ValueError("Every footprint tick time must be a finite number.");
    out[k] = *t;
  }
  return out;
}

// A side counts by the sign of its whole part; a null side is neither buy nor sell.
std::vector<std::int8_t> tick_sides(const std::vector<double>& values) {
  std::vector<std::int8_t> out(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double whole = std::trunc(values[k]);
    out[k] = static_cast<std::int8_t>(whole > 0.0 ? 1 : whole < 0.0 ? -1 : 0);
  }
  return out;
}

// times, prices, volumes and sides as read, then the grid arguments of `args`.
Json from_tick_lists(const std::vector<std::vector<double>>& lists, const Json& args) {
  const std::vector<std::int64_t> times = tick_times(lists[0]);
  const std::vector<std::int8_t> sides = tick_sides(lists[3]);
  return footprint_from_ticks(Ticks{times, lists[1], lists[2], sides}, grid_args(args, 4));
}

Json from_ticks(const Json& args) {
  std::vector<std::vector<double>> lists;
  for (const char* name : {"times", "prices", "volumes", "sides"}) {
    lists.push_back(common::number_list_arg(args, lists.size(), name));
  }
  return from_tick_lists(lists, args);
}

// The four tick lists read straight from the request text.
std::optional<std::string> ticks_text(std::string_view text, const common::WriteOptions& out) {
  auto call = common::read_number_lists_call(text, 4);
  if (!call) return std::nullopt;
  return common::dump(from_tick_lists(call->lists, call->args), out);
}

// The candle list read straight from the request text; the other arguments as above.
std::optional<std::string> bars_text(std::string_view text, const common::WriteOptions& out) {
  auto call = common::read_candle_call(text);
  if (!call) return std::nullopt;
  return common::dump(footprint_from_bars(call->candles, grid_args(call->args, 1)), out);
}

}  // namespace

void register_host_entries(common::Registry& r) {
  r.add(
      "footprint.footprint_from_bars",
      [](const Json& args) { return footprint_from_bars(common::arg(args, 0), grid_args(args, 1)); },
      bars_text);
  r.add("footprint.footprint_from_ticks", from_ticks, ticks_text);
  r.add("footprint.tick_rule_sides", [](const Json& args) {
    Json out = Json::array();
    for (std::int8_t side : tick_rule_sides(common::number_list_arg(args, 0, "prices"))) out.push_back(int{side});
    return out;
  });
  r.add("footprint.nice_row", [](const Json& args) {
    const double raw = common::optional_number_arg(args, 0, "raw").value_or(0.0);
    return Json(nice_row(raw, common::optional_number_arg(args, 1, "tick").value_or(0.0)));
  });
  r.add("footprint.auto_row", [](const Json& args) {
    const std::vector<double> highs = common::number_list_arg(args, 0, "highs");
    const std::vector<double> lows = common::number_list_arg(args, 1, "lows");
    const double tick = common::optional_number_arg(args, 2, "tick").value_or(0.0);
    return Json(auto_row(highs, lows, tick, common::count_arg(args, 3, "target_rows", 14)));
  });
}

}  // namespace footprint
