// The room on its own: charges that give their bytes back whatever path they leave by,
// waiters let in in order with the small allowance, small items held to the allowance while a
// large one waits, a charge set past its grant that holds back those behind, waits that end
// in their time, and the way on past the room for holders that wait.
#include "host/front/room.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "common/numbers/rng.hpp"
#include "host/fault_points.hpp"

namespace {

using host::front::Room;

Room::Options options(std::size_t capacity, std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
  return Room::Options{capacity, 10, 50, wait};
}

// Runs the loop until nothing is queued on it or `most` has passed.
void run_for(boost::asio::io_context& io, std::chrono::milliseconds most = std::chrono::milliseconds(100)) {
  io.restart();
  io.run_for(most);
}

TEST(Room, ChargesGiveTheirBytesBackOnEveryPath) {
  boost::asio::io_context io;
  Room room(options(100));
  room.attach(io);
  {
    Room::Charge a;
    ASSERT_TRUE(room.try_grow(a, 60));
    Room::Charge b = std::move(a);  // moved: held once
    EXPECT_EQ(room.held(), 60u);
    b.set(80);  // a reply's real size in place of its estimate, past nothing
    EXPECT_EQ(room.held(), 80u);
    Room::Charge c = room.take_now(70);  // whatever the room holds
    EXPECT_EQ(room.held(), 150u);
    c = Room::Charge{};
    EXPECT_EQ(room.held(), 80u);
  }
  EXPECT_EQ(room.held(), 0u);
  EXPECT_EQ(room.held_now(), 0u);
}

TEST(Room, WaitersGoInOrderAndSmallItemsGoBesideThem) {
  boost::asio::io_context io;
  Room room(options(100));
  room.attach(io);
  Room::Charge holder;
  ASSERT_TRUE(room.try_grow(holder, 90));
  std::vector<std::string> order;
  Room::Charge first, second, small;
  Room::Waiter w1 = room.wait(first, 60, [&] { order.push_back("first"); }, [&] { order.push_back("first late"); });
  Room::Waiter w2 = room.wait(second, 30, [&] { order.push_back("second"); }, [&] { order.push_back("second late"); });
  // Small: it passes the waiters, within the allowance beyond the capacity.
  EXPECT_TRUE(room.try_grow(small, 8));
  Room::Charge large;
  EXPECT_FALSE(room.try_grow(large, 5 + 11)) << "a large item waits its turn";
  run_for(io);
  EXPECT_TRUE(order.empty());
  holder.reset();
  run_for(io);
  ASSERT_EQ(order, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(room.held(), 98u);
  EXPECT_FALSE(w1.waiting());
}

TEST(Room, AWaitEndsInItsTimeAndAWaiterThatGoesLeavesTheQueue) {
  boost::asio::io_context io;
  Room room(options(100, std::chrono::milliseconds(50)));
  room.attach(io);
  Room::Charge holder = room.take_now(100);
  Room::Charge a, b;
  std::vector<std::string> told;
  std::optional<Room::Waiter> gone(room.wait(b, 50, [&] { told.push_back("b"); }, [&] { told.push_back("b late"); }));
  Room::Waiter stays = room.wait(a, 50, [&] { told.push_back("a"); }, [&] { told.push_back("a late"); });
  gone.reset();  // its client hung up
  EXPECT_EQ(room.waiting(), 1u);
  run_for(io, std::chrono::milliseconds(300));
  EXPECT_EQ(told, (std::vector<std::string>{"a late"}));
  EXPECT_EQ(room.waiting(), 0u);
  EXPECT_EQ(a.bytes(), 0u);
}

// A holder that waits for more than fits goes on past the room, each of its waits granted at
// once, while the others wait their turn; once it settles or gives back, the next goes on.
TEST(Room, AHolderThatWaitsGoesOnPastTheRoomAloneToItsEnd) {
  boost::asio::io_context io;
  Room room(options(100));
  room.attach(io);
  Room::Charge a, b, newcomer;
  ASSERT_TRUE(room.try_grow(a, 50));
  ASSERT_TRUE(room.try_grow(b, 50));
  std::vector<std::string> order;
  Room::Waiter wn = room.wait(newcomer, 60, [&] { order.push_back("newcomer"); }, [] {});
  Room::Waiter wa = room.wait(a, 20, [&] { order.push_back("a"); }, [] {});
  Room::Waiter wb = room.wait(b, 20, [&] { order.push_back("b"); }, [] {});
  run_for(io);
  ASSERT_EQ(order, (std::vector<std::string>{"a"})) << "the first holder that waits, before a newcomer";
  EXPECT_TRUE(a.passing());
  EXPECT_TRUE(room.try_grow(a, 200)) << "to its end, whatever the room holds";
  EXPECT_EQ(room.held(), 320u);
  a.settle();
  run_for(io);
  EXPECT_EQ(order.size(), 1u) << "the room is past its capacity and allowance until a gives back";
  a.reset();
  run_for(io);
  ASSERT_EQ(order, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(b.passing());
  b.reset();
  run_for(io);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "newcomer"}));
  EXPECT_FALSE(room.passing());
}

// Holders that each wait for more than fits beside the others all finish, one after the
// other in the order they waited, none waiting out its time.
TEST(Room, HoldersThatAllWaitAllGoOnInOrder) {
  boost::asio::io_context io;
  Room room(options(100, std::chrono::milliseconds(2000)));
  room.attach(io);
  struct Grower {
    std::string name;
    Room::Charge charge;
    Room::Waiter waiter;
  };
  std::vector<Grower> growers(4);
  std::vector<std::string> log;
  std::size_t most_held = 0;
  for (std::size_t i = 0; i < growers.size(); ++i) {
    growers[i].name = std::string(1, static_cast<char>('a' + i));
    ASSERT_TRUE(room.try_grow(growers[i].charge, 25));
  }
  // Each grows by 60 at a time to 145, then ends; no step fits beside the others.
  std::function<void(Grower&)> next = [&](Grower& g) {
    most_held = std::max(most_held, room.held());
    if (g.charge.bytes() >= 145) {
      log.push_back(g.name);
      g.charge.reset();
      return;
    }
    if (room.try_grow(g.charge, 60)) {
      boost::asio::post(io, [&] { next(g); });
      return;
    }
    g.waiter = room.wait(
        g.charge, 60, [&] { boost::asio::post(io, [&] { next(g); }); }, [&] { log.push_back(g.name + " late"); });
  };
  for (Grower& g : growers) next(g);
  run_for(io, std::chrono::milliseconds(1000));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_LE(most_held, 75u + 145u) << "beyond the room by the one going on";
  EXPECT_EQ(room.held(), 0u);
}

// Holders grow in random steps, settle, end, and ask again (keeping what they hold, or giving
// it back to wait for the whole of a new charge): whenever every holder waits, one goes on,
// one at a time, and the room holds no more than its capacity, the allowance and that one.
TEST(Room, WhenEveryHolderWaitsOneGoesOn) {
  constexpr std::size_t kCapacity = 1000, kBeyond = 200, kMostItem = kCapacity;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    boost::asio::io_context io;
    Room room(Room::Options{kCapacity, 50, kBeyond, std::chrono::seconds(60)});
    room.attach(io);
    common::Pcg64 rng(seed);
    const auto draw = [&](std::size_t from, std::size_t to) {
      return from + static_cast<std::size_t>(rng.bounded(to - from + 1));
    };
    struct Holder {
      Room::Charge charge;
      Room::Waiter waiter;
      bool settled = false;  // grows no more, until it ends
    };
    std::vector<Holder> holders(8);
    int late = 0;
    const auto ask = [&](Holder& h, std::size_t more) {
      if (room.try_grow(h.charge, more)) return;
      h.waiter = room.wait(h.charge, more, [] {}, [&] { ++late; });
    };
    for (int step = 0; step < 3000; ++step) {
      Holder& h = holders[rng.bounded(holders.size())];
      if (h.settled && rng.bounded(4) == 0) {
        h.charge.reset();
        h.settled = false;
      } else if (!h.waiter.waiting() && !h.settled) {
        const std::size_t held = h.charge.bytes();
        const std::size_t room_left = kMostItem - held;
        switch (rng.bounded(10)) {
          case 6: h.charge.reset(); break;
          case 7:
            h.charge.settle();
            h.settled = held > 0;
            break;
          case 8:
            if (room_left > 0) ask(h, draw(1, room_left));  // asks again, keeping what it holds
            break;
          case 9:
            h.charge.reset();  // asks again, giving back first
            ask(h, draw(1, kMostItem));
            break;
          default:
            if (room_left > 0) ask(h, draw(1, std::min<std::size_t>(150, room_left)));
        }
      }
      io.restart();
      io.poll();
      std::size_t holding = 0, waiting = 0, passing = 0;
      for (const Holder& x : holders) {
        holding += x.charge.bytes() > 0;
        waiting += x.charge.bytes() > 0 && x.waiter.waiting();
        passing += x.charge.passing();
      }
      ASSERT_FALSE(holding > 0 && waiting == holding) << "seed " << seed << ", step " << step << ": every holder waits";
      ASSERT_LE(passing, 1u) << "seed " << seed << ", step " << step;
      ASSERT_LE(room.held(), kCapacity + kBeyond + kMostItem) << "seed " << seed << ", step " << step;
    }
    // Every wait ends granted once the others give back.
    for (int round = 0; round < 100 && room.waiting() > 0; ++round) {
      for (Holder& h : holders) {
        if (!h.waiter.waiting()) h.charge.reset();
      }
      io.restart();
      io.poll();
    }
    EXPECT_EQ(room.waiting(), 0u) << "seed " << seed;
    EXPECT_EQ(late, 0) << "seed " << seed;
  }
}

TEST(Room, ADetachedRoomLetsItsWaitersGo) {
  boost::asio::io_context io;
  Room room(options(10));
  room.attach(io);
  Room::Charge holder = room.take_now(10);
  Room::Charge c;
  int told = 0;
  Room::Waiter w = room.wait(c, 5, [&] { ++told; }, [&] { ++told; });
  room.detach();
  EXPECT_FALSE(w.waiting());
  holder.reset();
  run_for(io);
  EXPECT_EQ(told, 0);
}

// Small items that go on while a large one waits are counted against the allowance, not the
// room, so what leaves the room is kept for the large one.
TEST(Room, WhileALargeItemWaitsSmallOnesGoOnOnlyBesideTheRoom) {
  boost::asio::io_context io;
  Room room(options(100));
  std::vector<Room::Charge> in_room(10), beside(6);
  room.attach(io);
  for (auto& c : in_room) ASSERT_TRUE(room.try_grow(c, 10));
  EXPECT_EQ(room.held_beside(), 0u);
  Room::Charge large;
  bool granted = false;
  Room::Waiter w = room.wait(large, 60, [&] { granted = true; }, [] {});
  Room::Charge unknown;
  EXPECT_FALSE(room.try_grow(unknown, 1, Room::Judged::large())) << "judged large whatever it holds, it waits its turn";
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(room.try_grow(beside[i], 10)) << i;
  EXPECT_FALSE(room.try_grow(beside[5], 10)) << "the allowance is full";
  EXPECT_EQ(room.held_beside(), 50u);
  for (int i = 0; i < 6; ++i) in_room[i].reset();
  EXPECT_FALSE(room.try_grow(beside[5], 10)) << "the room drains for the large item";
  run_for(io);
  ASSERT_TRUE(granted);
  EXPECT_EQ(room.held(), 150u);
  beside[0].reset();
  EXPECT_TRUE(room.try_grow(beside[5], 10)) << "small ones go on beside it again";
  EXPECT_FALSE(room.try_grow(unknown, 1, Room::Judged::large())) << "the room is full";
  large.reset();
  EXPECT_TRUE(room.try_grow(unknown, 1, Room::Judged::large()));
  EXPECT_EQ(room.held(), 4u * 10 + 5 * 10 + 1);
}

// A small holder that grows while a large item waits grows beside the room; what it gives back
// leaves the allowance first.
TEST(Room, WhatAChargeGrowsByCountsWhereItWasLetIn) {
  boost::asio::io_context io;
  Room room(options(100));
  room.attach(io);
  Room::Charge head, filler, large;
  ASSERT_TRUE(room.try_grow(head, 4));
  ASSERT_TRUE(room.try_grow(filler, 96));
  Room::Waiter w = room.wait(large, 50, [] {}, [] {});
  ASSERT_TRUE(room.try_grow(head, 4));
  EXPECT_EQ(room.held_beside(), 4u);
  head.set(10);  // its real size, past what it was let in for
  EXPECT_EQ(room.held_beside(), 6u);
  head.set(5);
  EXPECT_EQ(room.held_beside(), 1u);
  EXPECT_EQ(room.held(), 101u);
  head.reset();
  EXPECT_EQ(room.held_beside(), 0u);
  EXPECT_EQ(room.held(), 96u);
}

// A call whose reply is found larger than its charge holds back the calls behind it at once,
// wherever it was let in.
TEST(Room, AChargeSetPastItsGrantHoldsBackThoseBehindAtOnce) {
  const struct {
    const char* what;
    bool beside;
  } cases[] = {{"let in the room", false}, {"let in beside the room", true}};
  for (const auto& c : cases) {
    boost::asio::io_context io;
    Room room(options(100));
    room.attach(io);
    Room::Charge filler, call, large;
    std::optional<Room::Waiter> waits;
    if (c.beside) {
      ASSERT_TRUE(room.try_grow(filler, 95));
      waits.emplace(room.wait(large, 50, [] {}, [] {}));
    }
    ASSERT_TRUE(room.try_grow(call, 10)) << c.what;
    EXPECT_EQ(room.held_beside(), c.beside ? 10u : 0u) << c.what;
    call.set(200);
    Room::Charge small, other_large;
    EXPECT_FALSE(room.try_grow(small, 1)) << c.what;
    waits.reset();
    EXPECT_FALSE(room.try_grow(other_large, 20)) << c.what;
    call.set(10);
    EXPECT_TRUE(room.try_grow(small, 1)) << c.what;
  }
}

// A wait whose clock could not be armed still ends in its time: a failure at a wait ends that
// wait alone, and one as the clock moves on to the next waiter leaves it to the loop's next
// turn, which arms it again.
TEST(Room, AWaitEndsInItsTimeWhenItsClockCouldNotBeArmed) {
  boost::asio::io_context io;
  Room room(options(100, std::chrono::milliseconds(400)));
  room.attach(io);
  Room::Charge holder = room.take_now(100);
  Room::Charge a, b, c;
  std::vector<std::string> told;
  host::fail_next_pass(host::FaultStage::kRoomClock);
  EXPECT_THROW((void)room.wait(a, 50, [] {}, [] {}), std::bad_alloc);
  EXPECT_EQ(room.waiting(), 0u);
  Room::Waiter wb = room.wait(b, 50, [&] { told.push_back("b"); }, [&] { told.push_back("b late"); });
  // c's wait ends well after b's, so the clock moves on to it when b's ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Room::Waiter wc = room.wait(c, 50, [&] { told.push_back("c"); }, [&] { told.push_back("c late"); });
  host::fail_next_pass(host::FaultStage::kRoomClock);
  bool faulted = false;
  try {
    run_for(io, std::chrono::milliseconds(5000));
  } catch (const std::bad_alloc&) {
    faulted = true;
  }
  room.arm_clocks();  // as the loop's next turn does
  run_for(io, std::chrono::milliseconds(5000));
  EXPECT_EQ(told, (std::vector<std::string>{"b late", "c late"}));
  if (!faulted) {
    // So late a turn of the loop that both waits had ended at once: the failure is not met.
    try {
      host::fault_point(host::FaultStage::kRoomClock);
    } catch (const std::bad_alloc&) {
    }
    GTEST_SKIP() << "the clock never moved from one waiter to the next";
  }
}

// A turn to let waiters in that could not be had is tried again in a moment: waiters that fit
// go in then, not when their wait runs out.
TEST(Room, WaitersThatFitGoInWhenTheirTurnCouldNotBeHad) {
  boost::asio::io_context io;
  Room room(options(100, std::chrono::milliseconds(20000)));
  room.attach(io);
  Room::Charge holder = room.take_now(100);
  Room::Charge a;
  std::vector<std::string> told;
  Room::Waiter wa = room.wait(a, 50, [&] { told.push_back("a"); }, [&] { told.push_back("a late"); });
  run_for(io);
  ASSERT_TRUE(told.empty());
  host::fail_next_pass(host::FaultStage::kRoomTurn);
  holder.reset();
  EXPECT_FALSE(host::fault_pending(host::FaultStage::kRoomTurn)) << "the turn was not asked for";
  // Well within the wait's 20 s; its clock stays armed, so the loop is run until one is told.
  const auto until = host::front::Clock::now() + std::chrono::seconds(5);
  io.restart();
  while (told.empty() && host::front::Clock::now() < until) io.run_one_for(std::chrono::milliseconds(100));
  EXPECT_EQ(told, (std::vector<std::string>{"a"}));
  EXPECT_EQ(room.held(), 50u);
}

}  // namespace
