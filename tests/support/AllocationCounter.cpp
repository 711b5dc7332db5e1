/*
 * Replaces the program's global operator new and delete with versions over malloc and free. A
 * request is counted when either the process-wide switch or the calling thread's own switch is on
 * and the filter, if one is set, accepts it. The total is one relaxed atomic: no increment is lost
 * between threads, but reading it orders no other memory.
 */
#include "AllocationCounter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> gCountingAll { false };
thread_local bool tCounting = false;
// Set while the filter runs, so that its own allocations are not counted
// and do not recurse.
thread_local bool tInside = false;
std::atomic<bool (*)()> gFilter { nullptr };
std::atomic<long> gAllocations { 0 };

void* countedAlloc(std::size_t n)
{
    if ((gCountingAll.load(std::memory_order_relaxed) || tCounting) && !tInside) {
        tInside = true;
        bool (*accept)() = gFilter.load(std::memory_order_relaxed);
        if (accept == nullptr || accept())
            gAllocations.fetch_add(1, std::memory_order_relaxed);
        tInside = false;
    }
    // malloc(0) may return null, which the next line would take for a failure, so an empty request
    // asks for one byte.
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

namespace kelvane_test {

void countAllocations(bool on) { gCountingAll.store(on, std::memory_order_relaxed); }
void countAllocationsOnThisThread(bool on) { tCounting = on; }
void setAllocationFilter(bool (*accept)()) { gFilter.store(accept, std::memory_order_relaxed); }
long allocationCount() { return gAllocations.load(std::memory_order_relaxed); }
void resetAllocationCount() { gAllocations.store(0, std::memory_order_relaxed); }

} // namespace kelvane_test

void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    // These forms are noexcept: a bad_alloc that left the function would end the program, so it
    // becomes a null result.
    try {
        return countedAlloc(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return countedAlloc(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
