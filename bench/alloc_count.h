// Counts of the program's heap use through operator new and delete, for checking that a warm
// control allocates nothing per assignment and that long runs do not grow the heap. Linking
// alloc_count.cpp into a program replaces the global operator new and delete of the whole
// process, shared libraries included.
#pragma once

#include <cstdint>

namespace tarvik_bench {

// Allocations made through operator new since the program started.
std::uint64_t AllocationCount();
// Bytes handed out by operator new and not yet given back (usable sizes, as malloc reports them).
std::int64_t LiveHeapBytes();

}  // namespace tarvik_bench
