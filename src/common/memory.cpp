#include "common/memory.hpp"

// Any C library header first: it is what defines __GLIBC__.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "common/threads/thread_kept.hpp"

namespace common {

void give_back_memory() {
#if defined(__GLIBC__)
  // malloc_trim leaves the free top of every thread's heap alone: a thread heap gives it
  // back only on a large free while the trim threshold lies below it. So every thread's
  // kept values and heap mark are freed with the threshold at nothing.
  mallopt(M_TRIM_THRESHOLD, 0);
  release_thread_kept();
  malloc_trim(0);
#else
  release_thread_kept();
#endif
}

}  // namespace common
