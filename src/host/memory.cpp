#include "host/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host {

void give_back_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace host
