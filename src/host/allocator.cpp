// The served host's allocator is jemalloc, where it is linked: of the allocators measured on
// crowds of thousands of clients it alone brought both the address space and the resident
// memory back near idle after every crowd, as fast. It reads its settings from this symbol.
// Freed pages stay with it until the host gives them back, at a quiet moment or under
// pressure (common::give_back_memory purges every arena then, and under pressure has freed
// pages go back as they are freed until the next quiet moment), so a burst of large calls runs
// on warm pages: with either decay timed, jemalloc purges a block of 8 MiB or more the moment
// it is freed, and each large call faulted its whole working set in again. What is purged is
// unmapped rather than kept, so a host under an address-space limit can take its next large
// call; with nothing to purge on a clock, no background threads. Blocks of 1 MiB or more
// (replies, bodies, the large values of a call) come from one arena all threads share, as
// jemalloc does from 8 MiB: a reply freed by one worker's call is then the next reply's,
// whichever worker makes it, where in each worker's own arena a crowd's churning replies left
// every arena holding as much as the budget's share it once had.
extern "C" {
// NOLINTNEXTLINE: the name and type are jemalloc's.
const char* malloc_conf =
    "background_thread:false,dirty_decay_ms:-1,muzzy_decay_ms:0,retain:false,oversize_threshold:1048576";
}
