// Freed memory handed back to the system: what a large job or a burst of them freed stays
// with the allocator, in the heap of each thread that held it, until it is asked for, and
// so does what each thread keeps for its next call (its parser and reading buffers).
#pragma once

#include <cstddef>

namespace common {

// Has the allocator keep freed memory in its heaps for the next calls, so a burst runs on
// warm memory, and bounds how many heaps its threads share; set by a process that gives it
// back at quiet moments (the served host, when it starts), and again by each give-back.
// glibc's heaps only: jemalloc, where a process links it, keeps by its own settings.
void keep_memory_warm();

// When memory is given back: at a quiet moment, all of it; under load (a host that holds
// much while large calls keep coming), what can go without taking the heap marks that the
// next quiet moment trims each thread's heap with, and under jemalloc what is freed from then
// until the next quiet moment too.
enum class GiveBack { kAtQuiet, kUnderLoad };

// Frees what every thread keeps for its next call, unless it is in use, and returns the
// allocator's free pages to the system (each thread's heap included at a quiet moment).
// Called at a quiet moment, not after every large job, so a burst runs warm; never while
// this thread holds a kept value.
void give_back_memory(GiveBack when = GiveBack::kAtQuiet);

// The process's resident memory in bytes (0 where the system does not tell).
std::size_t resident_bytes();
// The address space the process holds, in bytes (0 where the system does not tell).
std::size_t address_space_bytes();

}  // namespace common
