// The connection cap on its own: which connection it closes to make room, in what order, and
// that a full cap looks at a bounded number of connections whatever their count.
#include "host/front/connection_cap.hpp"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/front/give_back.hpp"

namespace {

using host::front::Clock;
using host::front::ConnectionCap;

struct Fake : host::front::Closable {
  bool unread = false;
  bool taking = false;
  Clock::time_point taken = Clock::now();
  int looks = 0;
  bool closed = false;
  ConnectionCap::Place place;
  bool has_unread_bytes() override {
    ++looks;
    return unread;
  }
  bool still_taking() override {
    ++looks;
    return taking;
  }
  Clock::time_point last_taken() override {
    ++looks;
    return taken;
  }
  void close() override {
    closed = true;
    place.move(ConnectionCap::List::kNone);
  }
};

std::vector<std::unique_ptr<Fake>> fakes(ConnectionCap& cap, int n, ConnectionCap::List in) {
  std::vector<std::unique_ptr<Fake>> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(std::make_unique<Fake>());
    out.back()->place.bind(cap, *out.back());
    out.back()->place.move(in);
  }
  return out;
}

TEST(ConnectionCap, ClosesTheIdleFirstThenTheStalledThenTheArrivingAndNeverOneWithBytesUnread) {
  ConnectionCap cap(4, {});
  auto fresh = fakes(cap, 1, ConnectionCap::List::kFresh);
  auto reading = fakes(cap, 1, ConnectionCap::List::kReading);
  auto sending = fakes(cap, 1, ConnectionCap::List::kSending);
  auto kept = fakes(cap, 2, ConnectionCap::List::kKept);
  kept[0]->unread = true;  // its next request may be whole
  sending[0]->taken = Clock::now() - std::chrono::seconds(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const Fake* order[] = {kept[1].get(), sending[0].get(), reading[0].get(), fresh[0].get()};
  for (const Fake* want : order) {
    ASSERT_TRUE(cap.make_room());
    EXPECT_TRUE(want->closed);
  }
  EXPECT_FALSE(cap.make_room()) << "the one with bytes unread is never closed";
  EXPECT_FALSE(kept[0]->closed);
}

TEST(ConnectionCap, AFullCapLooksAtABoundedNumberOfConnections) {
  ConnectionCap cap(1, {});
  auto kept = fakes(cap, 5000, ConnectionCap::List::kKept);
  for (auto& k : kept) k->taking = true;  // every one still takes its last reply
  EXPECT_FALSE(cap.make_room());
  int looks = 0;
  for (auto& k : kept) looks += k->looks;
  EXPECT_LE(looks, 2 * 64);
}

TEST(ConnectionCap, SlotsCountOpenConnectionsAndACrowdGoneIsTold) {
  int drained = 0;
  ConnectionCap cap(2000, [&] { ++drained; });
  std::vector<ConnectionCap::Slot> slots;
  for (int i = 0; i < 1000; ++i) slots.emplace_back(cap);
  EXPECT_EQ(cap.open(), 1000u);
  EXPECT_FALSE(cap.full());
  slots.resize(400);
  EXPECT_EQ(cap.open(), 400u);
  EXPECT_EQ(drained, 1);
}

// The releaser stops and is joined however its stop meets its wait.
TEST(Releaser, StopsPromptlyWhateverItWasDoing) {
  const auto start = Clock::now();
  for (int i = 0; i < 500; ++i) {
    host::front::Releaser r;
    if (i % 2 == 0) r.free(std::string(100, 'x'));
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
