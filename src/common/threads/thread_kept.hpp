// What a thread keeps between calls for its capacity alone (a parser, a padded copy of a
// text, a reader's stacks): warm while calls keep coming, and freed from whichever thread
// calls release_thread_kept() once the process is quiet, so a burst runs warm and an idle
// process is small. Each kept value has a lock of its own, held while its thread uses it:
// a value in use is never freed under it.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

namespace common {

// What release_thread_kept frees: the kept values and each thread's heap mark, or the
// values alone, which leaves the marks for a later release to trim the heaps with.
enum class KeptRelease { kValuesAndMarks, kValuesOnly };

// Frees every kept value not in use at this moment, on any thread, together with each
// such thread's heap mark (see mark_thread_heap) unless told. Gives how many values it freed.
std::size_t release_thread_kept(KeptRelease what = KeptRelease::kValuesAndMarks);

// Leaves a block of this thread's own heap to be freed by the next release_thread_kept():
// a large free in a heap is what makes the allocator give back that heap's free top, so a
// thread whose kept values are small still has its heap trimmed at the quiet moment.
// Called by every lease, and by kept worker threads that allocate without reading.
void mark_thread_heap();

namespace detail {

// One kept value in the release registry, from its construction to its destruction.
class KeptEntry {
 public:
  // A heap mark is freed after every kept value, so its free trims what theirs left.
  enum class Kind : unsigned char { kValue, kHeapMark };
  // `drop(owner)` frees the value and tells whether there was one; it runs with in_use() held.
  KeptEntry(void* owner, bool (*drop)(void*), Kind kind = Kind::kValue);
  ~KeptEntry();
  KeptEntry(const KeptEntry&) = delete;
  KeptEntry& operator=(const KeptEntry&) = delete;

  std::mutex& in_use() { return in_use_; }
  // Frees the value unless its thread holds it; true when there was one to free.
  bool drop_unless_in_use();

 private:
  std::mutex in_use_;
  void* owner_;
  bool (*drop_)(void*);
  Kind kind_;
};

}  // namespace detail

// A value of T kept for one thread (declare it thread_local), made afresh by the first
// lease after it was released. One lease at a time: the value is its thread's alone.
template <class T>
class ThreadKept {
 public:
  class Lease {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class ThreadKept;
    Lease(std::unique_lock<std::mutex> lock, T& value) : lock_(std::move(lock)), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  ThreadKept() = default;
  ThreadKept(const ThreadKept&) = delete;
  ThreadKept& operator=(const ThreadKept&) = delete;

  Lease lease() {
    mark_thread_heap();
    std::unique_lock lock(entry_.in_use());
    if (!value_) value_.emplace();
    return Lease(std::move(lock), *value_);
  }

 private:
  std::optional<T> value_;
  // Last: enlisted once the value's place exists, struck off before it goes.
  detail::KeptEntry entry_{this, [](void* self) {
    auto& value = static_cast<ThreadKept*>(self)->value_;
    const bool held = value.has_value();
    value.reset();
    return held;
  }};
};

}  // namespace common
