// What a call is taken to hold of the memory budget while it runs: its body, the values it
// holds (told by its commas, counted as the bytes arrive, so how a body is spaced cannot make
// it look smaller and the network thread makes no second pass over it), and what its entry's
// replies were seen to hold lately (a call on a small body may answer with much: a day of the
// MOCK market). What an entry has learned is not lowered by one cheap or failed call, nor
// raised for small bodies by another client's large one; an entry that has not taught enough
// yet for such a body asks as a large call, so a crowd of them runs a few at a time until
// its replies are known, but for the few that teach it, which ask by their bodies, so the
// first calls of an entry do not wait in line behind a crowd's large ones.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "host/front/room.hpp"

namespace host::front {

class CallCost {
 public:
  // A long list of numbers, read into values and answered with a list as long, takes some
  // 100 bytes a number; the body itself is held twice (its text and what is read from it).
  static constexpr std::size_t kBytesPerBodyByte = 2;
  static constexpr std::size_t kBytesPerValue = 112;

  // Body bytes as they arrive, each once (a chunked body's framing may count: never less).
  void arrived(std::string_view bytes);
  std::size_t of_body() const;
  std::size_t bytes() const { return bytes_; }
  void reset() { *this = CallCost{}; }

 private:
  std::size_t bytes_ = 0;
  std::size_t commas_ = 0;
};

// What a call asks of the budget: the bytes its charge holds, and what its smallness is told
// by (for hold()): its estimate, or large whatever it holds while its cost is not known.
struct BudgetAsk {
  std::size_t bytes = 0;
  Room::Judged judged;
};

// How a call came back, for its entry to learn from.
struct CallReply {
  int status = 0;         // only a 200 teaches: a refusal or a fault says nothing of the next call
  std::size_t bytes = 0;  // what the reply holds, its head and body
};

// How a call of an entry not taught yet asks. As a large call, a few at once; or by its body
// alone, for an entry whose calls wait on a peer (the MT5 Bridge) on a pool of their own that
// runs only a few at once: while that peer hangs they hold little, and an eighth of the budget
// each would leave every other entry's call waiting behind them.
enum class Untaught { kAsLarge, kByItsBody };

// What the calls of each entry the host knows were seen to hold lately. For a small body, the
// largest reply; for a larger one, the largest ratio of reply to body bytes; each the largest
// over the current window and the one before, so a figure stands a window or two after the
// call that taught it, and stands once kTaughtBy replies in those windows have taught it.
// Learned on the network thread; read from any thread.
class CallCosts {
 public:
  // A body of this many bytes or fewer is a small one: what it answers does not grow with it.
  static constexpr std::size_t kSmallBody = 4 * 1024;
  // A call of a known entry whose cost is not known yet takes this share of the budget, and is
  // judged large: a few run at once.
  static constexpr std::size_t kUnknownShare = 8;
  // One reply alone does not make an entry known: a cheap first call (a day with no minutes)
  // would make a crowd of large ones look small.
  static constexpr std::size_t kTaughtBy = 2;
  // The entries the host knows are a fixed set; should it name more than this, the rest share
  // one place that learns nothing, rather than grow the table.
  static constexpr std::size_t kMostKnown = 8192;

  struct Options {
    std::size_t budget = 0;  // the memory budget's capacity
    Clock::duration window = std::chrono::minutes(5);
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

 private:
  struct Figures;

 public:
  // One entry's place in the table, kept for the table's life. A default one stands for a call
  // that runs no entry the host knows (it is answered at once that there is none): it asks what
  // its body holds, and teaches nothing.
  class Entry {
   public:
    Entry() = default;
    bool known() const { return figures_ != nullptr; }

   private:
    friend class CallCosts;
    Entry(Figures* figures, Untaught untaught) : figures_(figures), untaught_(untaught) {}
    Figures* figures_ = nullptr;
    Untaught untaught_ = Untaught::kAsLarge;
  };

  // Held by one of the calls that teach an entry (at most kTaughtBy at once), from its ask
  // until it ends, when its reply has taught what it can.
  class Trial {
   public:
    Trial() = default;
    Trial(Trial&& other) noexcept : figures_(std::exchange(other.figures_, nullptr)) {}
    Trial& operator=(Trial&& other) noexcept;
    ~Trial() { reset(); }
    void reset();

   private:
    friend class CallCosts;
    explicit Trial(Figures* figures);
    Figures* figures_ = nullptr;
  };

  explicit CallCosts(Options options);
  CallCosts(const CallCosts&) = delete;
  CallCosts& operator=(const CallCosts&) = delete;

  // The place of the entry named `name` (Accepted::entry: empty when the host does not know
  // it), and how its call asks while the entry is not taught. On the network thread.
  Entry entry(const std::string& name, Untaught untaught = Untaught::kAsLarge);
  // What a call on `body` asks at dispatch; `trial`, what it holds while it is one of the calls
  // that teach its entry. On the network thread.
  BudgetAsk ask(Entry entry, const CallCost& body, Trial& trial);
  // What it asks now, when what its entry has learned asks more than the `charged` bytes it
  // holds; none otherwise. From any thread (the worker that takes it).
  std::optional<BudgetAsk> ask_again(Entry entry, const CallCost& body, std::size_t charged) const;
  // What a call on `body` that came back as `reply` teaches its entry. On the network thread.
  void learn(Entry entry, const CallCost& body, CallReply reply);

 private:
  // The largest a window saw of a figure, and of how many replies.
  struct Seen {
    std::size_t most = 0;
    std::size_t replies = 0;
    void add(std::size_t figure);
  };
  struct Window {
    Seen small_reply;
    Seen ratio;  // in 1/kRatioUnit of a reply byte per body byte
  };
  struct Figures {
    // The largest of the two windows, 0 while they have not taught it: read from any thread.
    std::atomic<std::size_t> small_reply{0};
    std::atomic<std::size_t> ratio{0};
    // The calls that teach it, running now (a Trial each).
    std::atomic<std::size_t> trials{0};
    // The network thread's.
    std::int64_t window = 0;
    Window current;
    Window before;
  };

  BudgetAsk by_body(const CallCost& body) const;
  // What a call on `body` asks by what its entry has learned; none while that says nothing.
  std::optional<BudgetAsk> taught_ask(const Figures& figures, const CallCost& body) const;
  // Moves the windows on to the current one, forgetting what is older than the one before.
  void age(Figures& f) const;
  static void publish(Figures& f);

  Options options_;
  Clock::time_point start_;
  // Node-based, so each entry's figures stay where they are as the table grows.
  std::unordered_map<std::string, Figures> figures_;
  Figures past_the_bound_;
};

}  // namespace host::front
