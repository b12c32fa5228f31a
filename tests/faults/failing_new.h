// An operator new that fails on request, for the allocation-fault tests. It replaces the global
// one in the test program, so every allocation of the host and the component goes through it.
#pragma once

#include <cstdint>

namespace faults {

// Makes the n-th allocation from now (1 for the next) throw std::bad_alloc; with `persistent`,
// every one after it too, as when memory has run out, until Disarm.
void ArmAllocationFault(std::int64_t n, bool persistent);
void DisarmAllocationFault();
// Whether an allocation was refused since the last Arm.
bool AllocationFaultHit();
// Allocations made since the program started, and blocks not yet freed.
std::int64_t AllocationCount();
std::int64_t LiveBlocks();

}  // namespace faults
