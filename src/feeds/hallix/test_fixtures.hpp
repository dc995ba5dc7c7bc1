// Loopback chart and search services for the world-feed tests.
#pragma once

#include <functional>
#include <string>

#include "common/errors.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/yarvell/test_fixtures.hpp"
#include "testing/sentences.hpp"

namespace hallix::fixtures {

using yarvell::fixtures::chart_result;
using yarvell::fixtures::Row;

// The ValueError sentence of a call, or "(no error)".
inline constexpr auto error_of = &testing_support::error_of<common::ValueError>;

inline const char* const kSearchPath = "/v1/finance/search";

// The chart service (through yarvell) and the search service on one loopback server.
class Services {
 public:
  Services() {
    set_search_base(chart.server.base_url());
    detail::clear_state();
  }
  ~Services() {
    set_search_base(std::string(DEFAULT_SEARCH_BASE));
    detail::clear_state();
  }
  void serve_search(const common::Json& quotes) {
    chart.server.reply(kSearchPath,
                       testing_support::json_reply(common::dump(common::Json{{"quotes", quotes}})));
  }
  std::size_t searches() const { return chart.server.count(kSearchPath); }

  yarvell::fixtures::ChartServer chart;
};

}  // namespace hallix::fixtures
