/*
 * Arming raises a stage's flag, then a gate shared by all stages; a pass that sees both takes its
 * flag down and throws.
 */
#include "host/fault_points.hpp"

#include <array>
#include <atomic>
#include <new>

namespace host {

namespace {

// Counts right only while kRelease is the last stage.
constexpr std::size_t kStages = static_cast<std::size_t>(FaultStage::kRelease) + 1;

std::atomic<bool>& any_armed() {
  static std::atomic<bool> armed{false};
  return armed;
}

std::array<std::atomic<bool>, kStages>& armed_stages() {
  static std::array<std::atomic<bool>, kStages> armed{};
  return armed;
}

}  // namespace

void fail_next_pass(FaultStage stage) {
  armed_stages()[static_cast<std::size_t>(stage)].store(true);
  // Never lowered again, so later passes look at their own stage's flag.
  any_armed().store(true);
}

bool fault_pending(FaultStage stage) { return armed_stages()[static_cast<std::size_t>(stage)].load(); }

void fault_point(FaultStage stage) {
  if (!any_armed().load(std::memory_order_relaxed)) return;
  // Of threads passing together, the exchange lets one throw.
  if (armed_stages()[static_cast<std::size_t>(stage)].exchange(false)) throw std::bad_alloc();
}

}  // namespace host
