// The served host's memory between calls: large requests leave a great deal of freed memory
// in the allocator, which is given back to the system rather than kept for ever.
#pragma once

namespace host {

// Returns the allocator's free pages to the system (each thread's heap included); called once
// the host has had no large request for a moment.
void give_back_memory();

}  // namespace host
