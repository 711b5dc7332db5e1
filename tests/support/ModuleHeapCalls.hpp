// Counts the heap allocations (malloc, calloc and realloc calls, and so every
// operator new) that a loaded plug-in module makes on the calling thread while
// a counter lives: a measure of work that is the same in every run, for tests
// of how a module's cost grows with its input.
//
// Linux: the test program's own malloc, calloc and realloc stand in front of
// the C library's for the whole process (under the sanitizers, their
// allocation hook is used instead). Windows: the module's imports of the C
// runtime's allocation functions are pointed at counting ones while a counter
// lives. Calls made elsewhere on the thread count too on Linux; tests compare
// counts, so a constant share of their own does not matter.
#pragma once

#include <string>

namespace kelvane_test {

class ModuleHeapCalls {
public:
    // moduleFileName: the loaded module's file name ("KelvaneVZ.clap").
    explicit ModuleHeapCalls(const std::string& moduleFileName);
    ~ModuleHeapCalls();
    ModuleHeapCalls(const ModuleHeapCalls&) = delete;
    ModuleHeapCalls& operator=(const ModuleHeapCalls&) = delete;

    // Windows: false when the module is not loaded or its imports could not
    // be redirected (count() then stays 0). Linux: always true.
    bool ok() const { return ok_; }
    long count() const;

private:
    bool ok_ = false;
};

} // namespace kelvane_test
