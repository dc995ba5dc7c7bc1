#include "common/memory.hpp"

// Any C library header first: it is what defines __GLIBC__.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fstream>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "common/threads/thread_kept.hpp"

// jemalloc's control call, where the process links jemalloc (the served host); null otherwise.
extern "C" int mallctl(const char* name, void* old, std::size_t* old_size, void* value, std::size_t size)
    __attribute__((weak));

namespace common {

namespace {

// Gives back the free pages of every arena (4096 is jemalloc's MALLCTL_ARENAS_ALL).
constexpr const char* kPurgeAllArenas = "arena.4096.purge";

// How long jemalloc keeps a freed page: until told (-1), or not at all (0). Under load, while
// the host holds much, pages go back as they are freed: each arena would otherwise keep the
// most its threads ever held, and a crowd's freed memory in one arena is of no use to calls
// in another.
enum class Freed : long { kKept = -1, kGivenBack = 0 };

void keep_freed(Freed how) {
  const auto ms = static_cast<ssize_t>(how);
  unsigned arenas = 0;
  std::size_t size = sizeof arenas;
  if (mallctl("arenas.narenas", &arenas, &size, nullptr, 0) != 0) return;
  // Arenas made later take the default; those not made yet refuse, which is no matter.
  mallctl("arenas.dirty_decay_ms", nullptr, nullptr, const_cast<ssize_t*>(&ms), sizeof ms);
  for (unsigned i = 0; i < arenas; ++i) {
    const std::string name = "arena." + std::to_string(i) + ".dirty_decay_ms";
    mallctl(name.c_str(), nullptr, nullptr, const_cast<ssize_t*>(&ms), sizeof ms);
  }
}

#if defined(__GLIBC__)
// glibc's largest mmap threshold: blocks up to it come from the heaps, where a burst finds
// them warm again (glibc only slides its threshold up to it after a large free).
constexpr int kMmapFrom = 32 << 20;
// What a heap keeps of its free top between calls: a thread heap (64 MiB at most) is then
// neither trimmed nor unmapped, as it otherwise is on the free that empties it, under a
// call whose memory spans two heaps, only to be mapped and faulted in anew by the next.
constexpr int kKeptTop = 64 << 20;
// Heaps (arenas) the threads share, where glibc's allocator serves (the served host links
// jemalloc where it can). Each reserves address space in 64 MiB steps, and glibc makes up to
// eight per core: a crowd left a host at its address-space limit with little in use. Four
// keep the address space bounded after crowds and calls as fast, where two made crowds wait
// on the heaps' locks.
constexpr int kHeaps = 4;
#endif

}  // namespace

void keep_memory_warm() {
#if defined(__GLIBC__)
  if (mallctl) return;  // glibc's heaps serve nothing then
  mallopt(M_ARENA_MAX, kHeaps);
  mallopt(M_MMAP_THRESHOLD, kMmapFrom);
  mallopt(M_TOP_PAD, kKeptTop);
  mallopt(M_TRIM_THRESHOLD, kKeptTop);
#endif
}

void give_back_memory(GiveBack when) {
  const KeptRelease what = when == GiveBack::kAtQuiet ? KeptRelease::kValuesAndMarks : KeptRelease::kValuesOnly;
  if (mallctl) {
    // jemalloc keeps what is freed until told (src/host/allocator.cpp): every arena's free
    // pages go back now, and with them the address space they span.
    release_thread_kept(what);
    mallctl(kPurgeAllArenas, nullptr, nullptr, nullptr, 0);
    keep_freed(when == GiveBack::kAtQuiet ? Freed::kKept : Freed::kGivenBack);
    return;
  }
#if defined(__GLIBC__)
  // malloc_trim leaves the free top of every thread's heap alone: a thread heap gives it
  // back only on a large free, down to the top pad. So every thread's kept values and heap
  // mark are freed with nothing kept at the tops; then the heaps keep memory again.
  mallopt(M_TOP_PAD, 0);
  mallopt(M_TRIM_THRESHOLD, 0);
  release_thread_kept(what);
  malloc_trim(0);
  keep_memory_warm();
#else
  release_thread_kept(what);
#endif
}

namespace {

enum class Statm { kTotal, kResident };

std::size_t statm_bytes(Statm which) {
  // statm: total and resident pages, then others.
  std::ifstream in("/proc/self/statm");
  std::size_t total = 0, resident = 0;
  if (!(in >> total >> resident)) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? (which == Statm::kTotal ? total : resident) * static_cast<std::size_t>(page) : 0;
}

}  // namespace

std::size_t resident_bytes() { return statm_bytes(Statm::kResident); }

std::size_t address_space_bytes() { return statm_bytes(Statm::kTotal); }

}  // namespace common
