/*
 * Hands out one shared MockMarket, built on the first call.
 */
#include "option_data/mock_market.hpp"

namespace quendal {

MockMarket& MOCK() {
  static MockMarket market;
  return market;
}

}  // namespace quendal
