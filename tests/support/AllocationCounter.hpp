// Counts the global operator new calls of a test program. Linking this in
// replaces the program's operator new and delete, so a test that links it
// runs as a process of its own (and stays out of the sanitizer run where the
// sanitizer's allocator must see every call).
#pragma once

namespace kelvane_test {

// Counting on every thread at once, or on the calling thread only (where
// other threads, such as a driver's render threads, are none of the test's
// business).
void countAllocations(bool on);
void countAllocationsOnThisThread(bool on);

// Only allocations for which `accept` returns true are counted; null counts
// every one. It runs inside operator new with counting held off on its
// thread, so it may allocate itself.
void setAllocationFilter(bool (*accept)());

long allocationCount();
void resetAllocationCount();

} // namespace kelvane_test
