// The connection cap on its own: which connection it closes to make room, in what order, which
// it never closes, and that a full cap looks at a bounded number of connections whatever their
// count.
#include "host/front/connection_cap.hpp"

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/front/give_back.hpp"

namespace {

using host::front::Clock;
using host::front::ConnectionCap;
using Arrival = host::front::Closable::Arrival;
using List = ConnectionCap::List;

struct Fake : host::front::Closable {
  bool unread = false;
  bool taking = false;
  Clock::time_point taken = Clock::now();
  Arrival arriving = Arrival::kAtLeastRate;
  int looks = 0;
  bool closed = false;
  bool for_room = false;  // closed with the busy answer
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
  bool reads = false;
  bool shows_it_reads() override { return reads; }
  Arrival arrival() override {
    ++looks;
    return arriving;
  }
  void close() override {
    closed = true;
    place.move(ConnectionCap::List::kNone);
  }
  void close_for_room() override {
    for_room = true;
    close();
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

TEST(ConnectionCap, ClosesInItsOrderAndNeverOneThatKeepsItsSide) {
  const auto long_ago = Clock::now() - std::chrono::seconds(5);
  const struct {
    const char* what;
    List in;
    std::function<void(Fake&)> set;
    int closes;  // its turn, or 0 for never
  } rows[] = {
      // Placed first in each list, so a cap that closed by list order alone would take them.
      {"kept, its client still taking its last reply", List::kKept, [](Fake& f) { f.taking = true; }, 0},
      {"kept, its next request come unread", List::kKept, [](Fake& f) { f.unread = true; }, 0},
      {"a reply taken within the second", List::kSending, [](Fake&) {}, 0},
      {"silent, but bytes have come unread", List::kFresh, [](Fake& f) { f.unread = true; }, 0},
      {"a request arriving at least at the least rate", List::kReading, [](Fake&) {}, 0},
      {"a request below the least rate whose bytes wait unread", List::kReading,
       [](Fake& f) {
         f.arriving = Arrival::kBelowLeastRate;
         f.unread = true;
       },
       0},
      {"a request arriving below the least rate", List::kReading,
       [](Fake& f) { f.arriving = Arrival::kBelowLeastRate; }, 4},
      {"silent", List::kFresh, [](Fake&) {}, 3},
      {"a reply stalled a second, a pipelined request unread behind it", List::kSending,
       [&](Fake& f) {
         f.taken = long_ago;
         f.unread = true;
       },
       2},
      {"idle after its reply", List::kKept, [](Fake&) {}, 1},
  };
  ConnectionCap cap(100, {});
  std::vector<std::unique_ptr<Fake>> fakes;
  for (const auto& row : rows) {
    fakes.push_back(std::make_unique<Fake>());
    row.set(*fakes.back());
    fakes.back()->place.bind(cap, *fakes.back());
    fakes.back()->place.move(row.in);
  }
  // Past the moment in which a new client's request may still be on its way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int turn = 1; turn <= 4; ++turn) {
    ASSERT_TRUE(cap.make_room()) << "turn " << turn;
    for (std::size_t i = 0; i < fakes.size(); ++i) {
      const bool due = rows[i].closes != 0 && rows[i].closes <= turn;
      EXPECT_EQ(fakes[i]->closed, due) << rows[i].what << ", after turn " << turn;
    }
  }
  EXPECT_FALSE(cap.make_room()) << "none left that may go";
  for (std::size_t i = 0; i < fakes.size(); ++i) {
    EXPECT_EQ(fakes[i]->for_room, rows[i].in == List::kReading && rows[i].closes != 0)
        << rows[i].what << ": only a request closed for room is told the host is busy";
  }
  EXPECT_EQ(cap.placed(List::kKept), 2u);
  EXPECT_EQ(cap.placed(List::kSending), 1u);
  EXPECT_EQ(cap.placed(List::kFresh), 1u);
  EXPECT_EQ(cap.placed(List::kReading), 2u);
  fakes.clear();
  for (List l : {List::kKept, List::kFresh, List::kReading, List::kSending}) {
    EXPECT_EQ(cap.placed(l), 0u) << "a place outlived its connection";
  }
}

TEST(ConnectionCap, AFullCapLooksAtABoundedNumberOfConnections) {
  const struct {
    const char* what;
    List in;
    std::function<void(Fake&)> set;
  } crowds[] = {
      {"kept, every one still taking its last reply", List::kKept, [](Fake& f) { f.taking = true; }},
      {"requests all arriving at the least rate", List::kReading, [](Fake&) {}},
  };
  for (const auto& c : crowds) {
    ConnectionCap cap(1, {});
    auto crowd = fakes(cap, 5000, c.in);
    for (auto& f : crowd) c.set(*f);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(cap.make_room()) << c.what;
    int looks = 0;
    for (auto& f : crowd) looks += f->looks;
    EXPECT_LE(looks, 2 * 64) << c.what;
  }
}

// Calls waiting for memory close the stalled replies in the order the sending list holds them
// (the one untaken longest first), only as many as are wanted, and never one taken within a
// reader's pause nor one whose client has shown it reads, however long since it took more.
TEST(ConnectionCap, StalledRepliesCloseLongestFirstUntilEnough) {
  const auto now = Clock::now();
  const struct {
    int wanted;  // closes after which enough is said; 0 for never
    std::vector<bool> closed;
  } rows[] = {
      {1, {false, true, false, false}},
      {2, {false, true, true, false}},
      {0, {false, true, true, false}},
  };
  for (const auto& row : rows) {
    ConnectionCap cap(100, {});
    // In the list's order, which is the order of their last progress.
    auto senders = fakes(cap, 4, List::kSending);
    senders[0]->taken = now - std::chrono::seconds(20);
    senders[0]->reads = true;  // a slow reader, whose system opens its window now and then
    senders[1]->taken = now - std::chrono::seconds(9);
    senders[2]->taken = now - std::chrono::seconds(6);
    senders[3]->taken = now - std::chrono::seconds(2);  // a reader's pause, its reading not shown yet
    int closes = 0;
    cap.close_stalled([&] {
      closes = 0;
      for (auto& s : senders) closes += s->closed;
      return row.wanted != 0 && closes >= row.wanted;
    });
    for (std::size_t i = 0; i < senders.size(); ++i) {
      EXPECT_EQ(senders[i]->closed, row.closed[i]) << "sender " << i << ", " << row.wanted << " wanted";
    }
  }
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
