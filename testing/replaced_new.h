// The program's heap use through operator new and delete, counted, and allocation faults on
// request. Linking tarvik-replaced-new replaces the global operator new and delete of the whole
// process, shared libraries included: the bench counts what a warm control allocates, the memory
// tests what long runs keep, the fault tests make each allocation fail in turn.
#pragma once

#include <cstdint>

namespace tarvik_testing {

// Allocations made through operator new since the program started.
std::int64_t AllocationCount();
// Blocks handed out by operator new and not yet given back.
std::int64_t LiveBlocks();
// Bytes handed out by operator new and not yet given back (usable sizes, as malloc reports them).
std::int64_t LiveHeapBytes();

// Makes the n-th allocation from now (1 for the next) throw std::bad_alloc; with `persistent`,
// every one after it too, as when memory has run out, until Disarm.
void ArmAllocationFault(std::int64_t n, bool persistent);
void DisarmAllocationFault();
// Whether an allocation was refused since the last Arm.
bool AllocationFaultHit();

}  // namespace tarvik_testing
