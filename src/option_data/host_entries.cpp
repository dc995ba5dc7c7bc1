#include <fmt/format.h>

#include "common/numbers.hpp"
#include "common/registry.hpp"
#include "common/tolerant.hpp"
#include "option_data/quendal.hpp"

namespace quendal {

namespace {

using common::arg;
using common::Json;

std::string text_arg(const Json& args, std::size_t i, std::string_view name) {
  const Json& v = arg(args, i);
  if (!v.is_string()) throw common::ValueError(fmt::format("The argument \"{}\" must be a text.", name));
  return v.get<std::string>();
}

double number_arg(const Json& args, std::size_t i, std::string_view name) {
  auto v = common::number_of(arg(args, i));
  if (!v) throw common::ValueError(fmt::format("The argument \"{}\" must be a number.", name));
  return *v;
}

std::optional<double> optional_number(const Json& v, std::string_view name) {
  if (v.is_null()) return std::nullopt;
  auto d = common::number_of(v);
  if (!d) throw common::ValueError(fmt::format("The argument \"{}\" must be a number or null.", name));
  return d;
}

std::int64_t count_arg(const Json& args, std::size_t i, std::string_view name, std::int64_t def) {
  const Json& v = arg(args, i);
  if (v.is_null()) return def;
  auto d = common::number_of(v);
  auto n = d ? common::to_int64(*d) : std::nullopt;
  if (!n) throw common::ValueError(fmt::format("The argument \"{}\" must be a whole number.", name));
  return *n;
}

Json optional_json(std::optional<double> v) { return v ? Json(*v) : Json(nullptr); }

Json series_json(const MinuteSeries& series) {
  Json out = Json::array();
  for (const auto& snap : series) out.push_back(to_json(*snap));
  return out;
}

std::vector<ChainSnapshot> snapshots_arg(const Json& list) {
  if (!list.is_array()) throw common::ValueError("The minutes to store must be a list of snapshots.");
  std::vector<ChainSnapshot> out;
  for (const auto& s : list) out.push_back(from_json(s));
  return out;
}

void add_snapshot_entries(common::Registry& r) {
  r.add("quendal.from_broker", [](const Json& a) {
    return to_json(from_broker(arg(a, 0), number_arg(a, 1, "now")));
  });
  r.add("quendal.enrich", [](const Json& a) {
    ChainSnapshot s = from_json(arg(a, 0));
    return to_json(enrich(s, optional_number(arg(a, 1), "r")));
  });
  r.add("quendal.aggregate", [](const Json& a) {
    ChainSnapshot s = from_json(arg(a, 0));
    return agg_json(aggregate(s));
  });
  r.add("quendal.trim", [](const Json& a) {
    auto s = std::make_shared<const ChainSnapshot>(from_json(arg(a, 0)));
    return to_json(*trim(s, count_arg(a, 1, "each_side", STORE_BAND)));
  });
  r.add("quendal.atm_iv", [](const Json& a) { return optional_json(atm_iv(from_json(arg(a, 0)))); });
}

void add_calendar_entries(common::Registry& r) {
  r.add("quendal.ist_day", [](const Json& a) { return Json(ist_day(number_arg(a, 0, "ts"))); });
  r.add("quendal.session_start", [](const Json& a) { return Json(session_start(text_arg(a, 0, "day"))); });
  r.add("quendal.session_minutes", [](const Json& a) { return Json(session_minutes(text_arg(a, 0, "day"))); });
  r.add("quendal.prev_weekday", [](const Json& a) { return Json(prev_weekday(text_arg(a, 0, "day"))); });
  r.add("quendal.last_session_day", [](const Json& a) { return Json(last_session_day(number_arg(a, 0, "now"))); });
}

void add_settings_entries(common::Registry& r) {
  r.add("quendal.load_config", [](const Json&) { return load_config(); });
  r.add("quendal.save_config", [](const Json& a) {
    const Json& changes = arg(a, 0);
    return save_config(changes.is_null() ? Json::object() : changes);
  });
  r.add("quendal.rate", [](const Json&) { return Json(rate()); });
}

void add_store_entries(common::Registry& r) {
  r.add("quendal.store_put", [](const Json& a) {
    const Json& replace = arg(a, 1);
    STORE().put(from_json(arg(a, 0)), replace.is_null() ? true : common::truthy(replace));
    return Json(nullptr);
  });
  r.add("quendal.store_put_many", [](const Json& a) {
    const Json& replace = arg(a, 1);
    const auto snaps = snapshots_arg(arg(a, 0));
    return Json(STORE().put_many(std::span<const ChainSnapshot>(snaps), common::truthy(replace)));
  });
  r.add("quendal.store_day", [](const Json& a) {
    return series_json(*STORE().day(text_arg(a, 0, "symbol"), text_arg(a, 1, "expiry"), text_arg(a, 2, "day")));
  });
  r.add("quendal.store_days", [](const Json& a) {
    return STORE().days(text_arg(a, 0, "symbol"), count_arg(a, 1, "limit", 90));
  });
  r.add("quendal.store_put_daily", [](const Json& a) {
    STORE().put_daily(text_arg(a, 0, "symbol"), text_arg(a, 1, "day"), optional_number(arg(a, 2), "atm_iv"),
                      optional_number(arg(a, 3), "close"), optional_number(arg(a, 4), "pcr"),
                      optional_number(arg(a, 5), "max_pain"));
    return Json(nullptr);
  });
  r.add("quendal.store_daily", [](const Json& a) {
    return STORE().daily(text_arg(a, 0, "symbol"), count_arg(a, 1, "limit", 400));
  });
  r.add("quendal.store_prune", [](const Json& a) {
    if (arg(a, 0).is_null()) throw common::ValueError("The argument \"keep_days\" must be a whole number.");
    return Json(STORE().prune(count_arg(a, 0, "keep_days", 0)));
  });
  r.add("quendal.store_stats", [](const Json&) { return STORE().stats(); });
}

}  // namespace

void register_host_entries(common::Registry& r) {
  add_snapshot_entries(r);
  add_calendar_entries(r);
  add_settings_entries(r);
  add_store_entries(r);
  add_mock_entries(r);
}

}  // namespace quendal
