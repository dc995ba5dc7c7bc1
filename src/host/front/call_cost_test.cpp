// A call's cost: how its body is spaced or split over reads never makes it smaller, the reply
// its entry gave last counts, and the floor and cap hold.
#include "host/front/call_cost.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using host::front::call_charge;
using host::front::CallCost;
using host::front::ReplySizes;

std::string numbers(std::size_t n) {
  std::string body = "[";
  for (std::size_t i = 0; i < n; ++i) body += (i ? "," : "") + std::to_string(i % 1000) + ".5";
  return body + "]";
}

// Whitespace where a sampler that looks at evenly spread places would look.
std::string padded_where_samples_look(const std::string& body, std::size_t samples, std::size_t sample_bytes) {
  std::string out;
  const std::size_t stride = body.size() / samples;
  for (std::size_t i = 0; i < samples; ++i) {
    out += std::string(sample_bytes, ' ');
    out += body.substr(i * stride, i + 1 == samples ? std::string::npos : stride);
  }
  return out;
}

std::size_t cost_of(const std::string& body, std::size_t piece) {
  CallCost cost;
  for (std::size_t at = 0; at < body.size(); at += piece) cost.arrived(std::string_view(body).substr(at, piece));
  return cost.of_body();
}

TEST(CallCost, HowABodyIsSpacedOrSplitNeverMakesItSmaller) {
  const std::string plain = numbers(200'000);
  const std::size_t want = cost_of(plain, plain.size());
  EXPECT_GE(want, 200'000 * CallCost::kBytesPerValue);
  const struct {
    const char* what;
    std::string body;
    std::size_t piece;
  } cases[] = {
      {"whole, in one read", plain, plain.size()},
      {"in reads of 1 byte", numbers(2'000), 1},
      {"in reads of 16 KiB", plain, 16 * 1024},
      {"padded where 16 samples look", padded_where_samples_look(plain, 16, 4096), 16 * 1024},
      {"padded where 64 samples look", padded_where_samples_look(plain, 64, 4096), 1u << 20},
  };
  for (const auto& c : cases) {
    const std::size_t unpadded = c.body.size() < plain.size() ? cost_of(numbers(2'000), 1 << 20) : want;
    EXPECT_GE(cost_of(c.body, c.piece), unpadded) << c.what;
  }
}

TEST(CallCost, TheLastReplyOfItsEntryCountsAndTheFloorAndCapHold) {
  constexpr std::size_t kBudget = std::size_t{2} << 30;
  CallCost small_body;
  small_body.arrived(R"(["NIFTY", "2025-01-30", "2025-01-06"])");
  ReplySizes sizes;
  EXPECT_EQ(sizes.of("/api/quendal/mock_day"), 0u);
  // Before its reply is known, a call on a small body takes the floor: a crowd of them is
  // bounded by the budget.
  const auto first = call_charge(small_body, sizes.of("/api/quendal/mock_day"), kBudget);
  EXPECT_LT(first.estimate, 1024u);
  EXPECT_EQ(first.charge, kBudget / 256);
  sizes.learn("/api/quendal/mock_day", 3'550'000);
  const auto next = call_charge(small_body, sizes.of("/api/quendal/mock_day"), kBudget);
  EXPECT_EQ(next.estimate, 3'550'000u) << "its next call is taken to hold its last reply";
  CallCost huge;
  huge.arrived(numbers(5'000'000));
  EXPECT_EQ(call_charge(huge, 0, 512u << 20).charge, 256u << 20) << "at most half the budget";
  EXPECT_EQ(call_charge(CallCost{}, 0, 1u << 20).charge, 64u * 1024) << "the least floor";
}

}  // namespace
