// A loopback Deribit for the option book: book rows and an index price served on the
// public API paths, with option names for expiries a number of days from the fake now.
#pragma once

#include <array>
#include <string>

#include "common/time/dates.hpp"
#include "common/json/json_text.hpp"
#include "crypto/test_venues.hpp"
#include "platform/fernack/fernack.hpp"

namespace zephrin {

inline constexpr const char* kBookPath = "/api/v2/public/get_book_summary_by_currency";
inline constexpr const char* kIndexPath = "/api/v2/public/get_index_price";

class DeribitTest : public VenueTest {
 protected:
  DeribitTest() : saved_base_(fernack::base_url()) { fernack::set_base_url(server_.base_url()); }
  ~DeribitTest() override { fernack::set_base_url(saved_base_); }

  // The date part of an option name `days` after the fake start (an 08:00 UTC instant).
  static std::string label_in(int days) {
    static const std::array<const char*, 12> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const common::CivilDate d = common::civil_date(1'800'000'000 / 86400 + days);
    return std::to_string(d.day) + months[d.month - 1] + std::to_string(d.year % 100);
  }
  static std::string name(int days, int strike, const char* side, const char* coin = "BTC") {
    return std::string(coin) + "-" + label_in(days) + "-" + std::to_string(strike) + "-" + side;
  }
  // One book row; null figures are left out.
  static Json row(const std::string& instrument, Json underlying, Json iv, Json oi, Json vol) {
    Json r = {{"instrument_name", instrument}};
    if (!underlying.is_null()) r["underlying_price"] = underlying;
    if (!iv.is_null()) r["mark_iv"] = iv;
    if (!oi.is_null()) r["open_interest"] = oi;
    if (!vol.is_null()) r["volume"] = vol;
    return r;
  }
  void serve(const Json& rows, const Json& index_record) {
    server_.reply(kBookPath, testing_support::json_reply(common::dump(Json{{"jsonrpc", "2.0"}, {"result", rows}})));
    server_.reply(kIndexPath,
                  testing_support::json_reply(common::dump(Json{{"jsonrpc", "2.0"}, {"result", index_record}})));
  }
  void serve(const Json& rows, double index) { serve(rows, Json{{"index_price", index}, {"estimated_delivery_price", index}}); }

 private:
  std::string saved_base_;
};

}  // namespace zephrin
