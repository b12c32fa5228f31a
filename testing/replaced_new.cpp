#include "replaced_new.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace tarvik_testing {

namespace {

std::atomic<std::int64_t> count{0}, live{0}, liveBytes{0}, failAt{0};
std::atomic<bool> persistentFault{false}, hit{false};

void* Allocate(std::size_t size, std::size_t align) {
    const std::int64_t n = count.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::int64_t at = failAt.load(std::memory_order_relaxed);
    if (at != 0 && (n == at || (n > at && persistentFault.load(std::memory_order_relaxed)))) {
        hit.store(true, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    if (size == 0)
        size = 1;
    // aligned_alloc wants a size that is a multiple of the alignment.
    void* p = align <= alignof(std::max_align_t) ? std::malloc(size)
                                                 : std::aligned_alloc(align, (size + align - 1) / align * align);
    if (p == nullptr)
        throw std::bad_alloc();
    live.fetch_add(1, std::memory_order_relaxed);
    liveBytes.fetch_add(static_cast<std::int64_t>(::malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void* AllocateOrNull(std::size_t size, std::size_t align) noexcept {
    try {
        return Allocate(size, align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void Release(void* p) {
    if (p == nullptr)
        return;
    live.fetch_sub(1, std::memory_order_relaxed);
    liveBytes.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

std::int64_t AllocationCount() { return count.load(std::memory_order_relaxed); }
std::int64_t LiveBlocks() { return live.load(std::memory_order_relaxed); }
std::int64_t LiveHeapBytes() { return liveBytes.load(std::memory_order_relaxed); }

void ArmAllocationFault(std::int64_t n, bool persistent) {
    hit = false;
    persistentFault = persistent;
    failAt = count.load() + n;
}
void DisarmAllocationFault() { failAt = 0; }
bool AllocationFaultHit() { return hit; }

}  // namespace tarvik_testing

using tarvik_testing::Allocate;
using tarvik_testing::AllocateOrNull;
using tarvik_testing::Release;

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
