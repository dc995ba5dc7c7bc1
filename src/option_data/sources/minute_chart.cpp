/*
 * Sends one chart request in a loop that ends in a reply record, in DataError for an ended login,
 * or in the broker's own refusal.
 */
#include "option_data/sources/minute_chart.hpp"

#include <exception>

#include "common/time/clock.hpp"
#include "common/errors.hpp"

namespace quendal {

common::Json _dhan_intraday(const brokers::Adapter& adapter, const common::Json& body, std::stop_token stop) {
  for (int attempt = 0;; ++attempt) {
    const std::string url = adapter.BASE() + "/charts/intraday";
    // Read again for each send, so a retry after a pause carries the adapter's current headers.
    const common::Json headers = adapter.headers();
    try {
      common::Json reply = brokers::http_json("POST", url, headers, body);
      return reply.is_object() ? reply : common::Json::object();
    } catch (const common::BrokerError& e) {
      if (e.code() == "AUTH") {
        std::throw_with_nested(common::DataError("The Dhan login / token has ended. Log in again in Live data."));
      }
      // Attempts 0 and 1 wait 2 s and 4 s; a refusal of attempt 2 goes to the caller.
      if (e.code() != "HTTP429" || attempt >= 2) throw;
      // A stop while waiting ends the call with the refusal itself.
      if (!common::sleep_for(2.0 + 2.0 * attempt, stop)) throw;
    }
  }
}

}  // namespace quendal
