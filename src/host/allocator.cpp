// The served host's allocator is jemalloc, where it is linked: of the allocators measured on
// crowds of thousands of clients it alone brought both the address space and the resident
// memory back near idle after every crowd, as fast. It reads its settings from this symbol:
// background threads give freed pages back within a second, and unused address space is
// unmapped rather than kept, so a host under an address-space limit can take its next large
// call.
extern "C" {
// NOLINTNEXTLINE: the name and type are jemalloc's.
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,retain:false";
}
