#include "host/front/call_cost.hpp"

#include <algorithm>

#include "common/text/text.hpp"

namespace host::front {

namespace {

constexpr std::size_t kLeastFloor = 64 * 1024;
constexpr std::size_t kFloorShare = 256;
// Entries are a fixed set, but a path is the caller's: past this many the sizes start anew.
constexpr std::size_t kMostEntries = 4096;

}  // namespace

void CallCost::arrived(std::string_view bytes) {
  bytes_ += bytes.size();
  commas_ += common::count_char(bytes, ',');
}

std::size_t CallCost::of_body() const {
  const std::size_t values = bytes_ == 0 ? 0 : commas_ + 1;
  return bytes_ * kBytesPerBodyByte + values * kBytesPerValue;
}

void ReplySizes::learn(const std::string& path, std::size_t bytes) {
  if (sizes_.size() >= kMostEntries && !sizes_.contains(path)) sizes_.clear();
  sizes_[path] = bytes;
}

std::size_t ReplySizes::of(const std::string& path) const {
  const auto it = sizes_.find(path);
  return it == sizes_.end() ? 0 : it->second;
}

CallCharge call_charge(const CallCost& body, std::size_t last_reply, std::size_t budget) {
  const std::size_t estimate = std::max(body.of_body(), last_reply);
  const std::size_t floor = std::max(kLeastFloor, budget / kFloorShare);
  return CallCharge{estimate, std::clamp(estimate, floor, std::max(floor, budget / 2))};
}

}  // namespace host::front
