#include "common/threads/thread_kept.hpp"

#include <memory>
#include <vector>

namespace common {

namespace {

// The entries of every thread, values and heap marks apart. Never destroyed: threads that
// outlive the statics (kept pools joined at exit) still strike their entries off.
struct Registry {
  std::mutex mutex;
  std::vector<detail::KeptEntry*> values;
  std::vector<detail::KeptEntry*> marks;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// A large free is what makes the allocator weigh giving back the top of the block's heap
// (glibc: 64 KiB); the block is never written, so it costs its heap a page or two at most.
constexpr std::size_t kMarkBytes = std::size_t{64} << 10;

struct HeapMark {
  std::unique_ptr<char[]> block;
  detail::KeptEntry entry{this,
                          [](void* self) {
                            auto& block = static_cast<HeapMark*>(self)->block;
                            const bool held = block != nullptr;
                            block.reset();
                            return held;
                          },
                          detail::KeptEntry::Kind::kHeapMark};
};

}  // namespace

namespace detail {

KeptEntry::KeptEntry(void* owner, bool (*drop)(void*), Kind kind) : owner_(owner), drop_(drop), kind_(kind) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  (kind_ == Kind::kHeapMark ? r.marks : r.values).push_back(this);
}

KeptEntry::~KeptEntry() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase(kind_ == Kind::kHeapMark ? r.marks : r.values, this);
}

bool KeptEntry::drop_unless_in_use() {
  std::unique_lock lock(in_use_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  return drop_(owner_);
}

}  // namespace detail

std::size_t release_thread_kept(KeptRelease what) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::size_t freed = 0;
  for (detail::KeptEntry* e : r.values) freed += e->drop_unless_in_use() ? 1 : 0;
  if (what == KeptRelease::kValuesAndMarks) {
    for (detail::KeptEntry* e : r.marks) e->drop_unless_in_use();
  }
  return freed;
}

void mark_thread_heap() {
  thread_local HeapMark mark;
  std::lock_guard lock(mark.entry.in_use());
  if (!mark.block) mark.block.reset(new char[kMarkBytes]);
}

}  // namespace common
