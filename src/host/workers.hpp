// The threads that run the served host's calls. A call that may wait on outside things
// (the network, the MT5 Bridge) takes one of at most `outside` workers; the rest stay free
// for the other calls, so a crowd of held waits never keeps a quick call from running. Large
// calls (as the memory budget judges them), waiting outside or not, run on at most as many
// workers as the host has cores to run on, and plain ones only while an eighth of the workers stay free of
// them and of outside waits: a crowd of large calls gets no further on more workers, while
// their memory, faulted in side by side, held a quick call for half a second. The
// worker idle the shortest time takes the next call: calls one after another run on the same
// warm thread (and its allocator heap), not on each worker in turn. Workers run a few nice
// steps below the thread that made them, which keeps the larger share of a core however many
// calls compute at once.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace host {

// kOnBridge: the call waits on the MT5 Bridge. The host runs those on workers of their own;
// within one Workers they count as kOnOutside.
enum class Waits { kNothingOutside, kOnOutside, kOnBridge };

// What a call is taken to hold while it runs, as the memory budget judges it.
enum class CallSize { kSmall, kLarge };

class Workers {
 public:
  // What a pool runs: any call, so some of its workers stay free of outside waits; or only
  // calls that wait outside (the MT5 Bridge's pool), each worker free to take one.
  enum class Runs { kAnyCall, kOnlyOutsideWaits };
  // `workers` threads (at least 1); calls of kind kOnOutside run on at most `outside` of them
  // at once (at least 1; for kAnyCall one fewer than `workers` when there are two or more).
  // Large calls run on at most large_share() of them: `cores`, and for kAnyCall no more than
  // leaves an eighth of the workers (at least one) free of large calls and outside waits.
  Workers(std::size_t workers, std::size_t outside, Runs runs = Runs::kAnyCall,
          std::size_t cores = cores_available());
  // The cores this process may run on (its affinity), at least 1.
  static std::size_t cores_available();
  // Drops the calls still queued (no worker has taken them), then joins the workers once their
  // running calls end. Allocates nothing: a stop may come when memory is short.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Whether a queued task went to an idle worker at once or waits for one to come free.
  enum class Start { kWorkerWoken, kWaitsForWorker };
  // A call, told on its worker what its submit returned: that is settled before any worker can
  // take it, so the task reads it without a race with the thread that queued it.
  using Task = std::function<void(Start)>;
  // Queues `task`; calls run in the order they came, as far as the shares allow.
  Start submit(Waits kind, CallSize size, Task task);
  Start submit(Waits kind, std::function<void()> task) {
    return submit(kind, CallSize::kSmall, [task = std::move(task)](Start) { task(); });
  }

  // Takes no more calls from now on: those still queued are dropped, and each worker ends once
  // the call it runs has. From any thread; allocates nothing.
  void close();

  std::size_t outside_share() const { return outside_; }
  std::size_t large_share() const { return large_; }

 private:
  struct Queued {
    std::uint64_t order;
    Task task;
    Start start = Start::kWaitsForWorker;
  };
  // The queues, each in the order its calls came.
  enum class Lane { kSmall, kLarge, kOutside, kLargeOutside };
  static constexpr std::size_t kLanes = 4;

  // A worker's wake-up. A worker looks a moment before it sleeps, and a waker that finds it
  // still looking makes no system call: the network thread queues most calls to a worker
  // that has just ended one.
  class Wake {
   public:
    void release();
    void acquire();

   private:
    enum : int { kIdle, kSignalled, kSleeping };
    std::atomic<int> state_{kIdle};
  };

  // A worker's wake-up, owned here so a waker may signal it after letting go of the lock
  // (the network thread that queues a call then holds the lock for a moment only).
  struct Idle {
    Wake wake;
    bool listed = false;  // in idle_, with the lock held
  };

  void work(std::stop_token stop, Idle& me);
  // The lane a free worker may take the next task from, or none; with the lock held.
  std::optional<Lane> next_lane() const;
  // Whether a call of `lane` may start now, as far as the shares go; with the lock held.
  bool may_start(Lane lane) const;
  std::deque<Queued>& queue(Lane lane) { return queues_[static_cast<std::size_t>(lane)]; }
  // A call of `lane` starts (+1) or ends (-1) in the shares' counts.
  void counts(Lane lane, int by);
  // The worker idle the shortest time, taken off the idle list to be woken once the lock is
  // let go; null when none is idle. With the lock held.
  Idle* pick_idle();

  std::size_t outside_;
  std::size_t large_;
  std::size_t busy_at_most_;  // with large calls and outside waits, for a large call to start
  std::mutex mutex_;
  std::vector<std::unique_ptr<Idle>> wakes_;  // one per thread
  std::vector<Idle*> idle_;  // the most recently idle last
  std::array<std::deque<Queued>, kLanes> queues_;  // by Lane
  std::size_t outside_running_ = 0;
  std::size_t large_running_ = 0;
  std::uint64_t next_order_ = 0;
  bool closed_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace host
