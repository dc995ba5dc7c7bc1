// The served host's memory between calls: large requests leave a great deal of freed memory
// in the allocator, which is given back to the system rather than kept for ever.
#pragma once

namespace host {

// Once per process: blocks of a megabyte or more come straight from the system and go back
// to it when freed (glibc otherwise raises that bar to the largest block freed so far and
// keeps later ones in its heaps).
void settle_allocator();

// Returns the allocator's free pages to the system; called after a large request.
void give_back_memory();

}  // namespace host
