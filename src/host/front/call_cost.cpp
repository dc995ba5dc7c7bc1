#include "host/front/call_cost.hpp"

#include <algorithm>

#include "common/text/text.hpp"

namespace host::front {

void CallCost::arrived(std::string_view bytes) {
  bytes_ += bytes.size();
  commas_ += common::count_char(bytes, ',');
}

std::size_t CallCost::estimate(std::size_t most) const {
  const std::size_t values = bytes_ == 0 ? 0 : commas_ + 1;
  const std::size_t cost = bytes_ * kBytesPerBodyByte + values * kBytesPerValue;
  return std::min(std::max(cost, kFloor), std::max(most, kFloor));
}

}  // namespace host::front
