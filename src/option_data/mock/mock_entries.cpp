// Host entries of the synthetic market MOCK.
#include "common/entries/entry_args.hpp"
#include "common/entries/registry.hpp"
#include "common/errors.hpp"
#include "common/json/json_stream.hpp"
#include "option_data/mock/mock_market.hpp"

namespace quendal {

namespace {

// Held while the day is read: the cache alone may drop the day while the loop still reads it.
DayPtr mock_day_of(const common::Json& a) {
  const std::string symbol = common::text_arg(a, 0, "symbol");
  const std::string expiry = common::text_arg(a, 1, "expiry");
  return MOCK().day(symbol, expiry, common::text_arg(a, 2, "day"));
}

// The day's minutes written one after another into the reply text: a day is some 375
// snapshots, and only one minute's record is built at a time.
std::optional<std::string> mock_day_text(std::string_view text, const common::WriteOptions& out) {
  common::Json a;
  try {
    a = common::parse(text);
  } catch (const common::ValueError&) {
    return std::nullopt;  // the general reader gives the sentence
  }
  if (!a.is_array()) return std::nullopt;
  const DayPtr day = mock_day_of(a);
  common::JsonStream s(out);
  s.begin_list();
  for (const auto& minute : *day) s.value(to_json(*minute));
  s.end_list();
  return s.take();
}

}  // namespace

void add_mock_entries(common::Registry& r) {
  using common::Json;
  using common::text_arg;
  r.add("quendal.mock_spec", [](const Json& a) { return to_json(MOCK().spec(text_arg(a, 0, "symbol"))); });
  r.add("quendal.mock_level", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    return Json(MOCK().level(symbol, text_arg(a, 1, "day")));
  });
  r.add("quendal.mock_expiries", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    return Json(MOCK().expiries(symbol, text_arg(a, 1, "day")));
  });
  r.add("quendal.mock_chain", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    const std::string expiry = text_arg(a, 1, "expiry");
    return to_json(*MOCK().chain(symbol, expiry, common::number_arg(a, 2, "ts")));
  });
  r.add(
      "quendal.mock_day",
      [](const Json& a) {
        const DayPtr day = mock_day_of(a);
        Json out = Json::array();
        for (const auto& s : *day) out.push_back(to_json(*s));
        return out;
      },
      mock_day_text);
  r.add("quendal.mock_closes", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    return MOCK().closes(symbol, common::count_arg(a, 1, "days", 420));
  });
  r.add("quendal.mock_daily_iv", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    return MOCK().daily_iv(symbol, common::count_arg(a, 1, "days", 400));
  });
}

}  // namespace quendal
