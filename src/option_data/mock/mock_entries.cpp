// Host entries of the synthetic market MOCK.
#include "common/entries/entry_args.hpp"
#include "common/entries/registry.hpp"
#include "option_data/mock/mock_market.hpp"

namespace quendal {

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
  r.add("quendal.mock_day", [](const Json& a) {
    // Held here: the cache alone may drop the day while the loop still reads it.
    const std::string symbol = text_arg(a, 0, "symbol");
    const std::string expiry = text_arg(a, 1, "expiry");
    const DayPtr day = MOCK().day(symbol, expiry, text_arg(a, 2, "day"));
    Json out = Json::array();
    for (const auto& s : *day) out.push_back(to_json(*s));
    return out;
  });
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
