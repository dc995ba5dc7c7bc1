// Freed memory handed back to the system: what a large job or a burst of them freed stays
// with the allocator, in the heap of each thread that held it, until it is asked for.
#pragma once

namespace common {

// Returns the allocator's free pages to the system (each thread's heap included). Called
// at a quiet moment, not after every large job, so a burst runs warm.
void give_back_memory();

}  // namespace common
