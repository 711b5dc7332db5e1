#include "ModuleHeapCalls.hpp"

#include <atomic>
#include <cstddef>

namespace {

std::atomic<long> gCalls { 0 };

} // namespace

#if defined(_WIN32)

#include <cstring>
#include <windows.h>

namespace {

// 0 is never a valid Windows thread id, so it means nobody is counting.
std::atomic<DWORD> gThread { 0 };
void* (__cdecl* gMalloc)(size_t) = nullptr;
void* (__cdecl* gCalloc)(size_t, size_t) = nullptr;
void* (__cdecl* gRealloc)(void*, size_t) = nullptr;

void counted()
{
    if (GetCurrentThreadId() == gThread.load(std::memory_order_relaxed))
        gCalls.fetch_add(1, std::memory_order_relaxed);
}
// Memory still comes from the original allocator, so the module's free needs no redirecting.
// Failed calls count too.
void* __cdecl countingMalloc(size_t n) { counted(); return gMalloc(n); }
void* __cdecl countingCalloc(size_t c, size_t n) { counted(); return gCalloc(c, n); }
void* __cdecl countingRealloc(void* p, size_t n) { counted(); return gRealloc(p, n); }

struct Redirect {
    const char* name;
    void* counting;
    void** original;
};

// Points the module's import slots of the allocation functions at the
// counting ones (install) or back at the originals.
bool redirect(HMODULE module, bool install)
{
    const Redirect redirects[] = {
        { "malloc", reinterpret_cast<void*>(&countingMalloc), reinterpret_cast<void**>(&gMalloc) },
        { "calloc", reinterpret_cast<void*>(&countingCalloc), reinterpret_cast<void**>(&gCalloc) },
        { "realloc", reinterpret_cast<void*>(&countingRealloc), reinterpret_cast<void**>(&gRealloc) },
    };
    auto* const base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // Without an import directory the loop below would read the module's own headers as import
    // descriptors.
    if (dir.VirtualAddress == 0)
        return false;
    int found = 0;
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name != 0; ++imp) {
        // By now the loader has filled FirstThunk with addresses, so names come from the parallel
        // OriginalFirstThunk table; both advance together to keep name and slot matched.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name, so its entry must not be followed as an
            // address.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Redirect& r : redirects) {
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), r.name) != 0)
                    continue;
                DWORD old = 0;
                if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old))
                    return false;
                if (install) {
                    *r.original = reinterpret_cast<void*>(slots->u1.Function);
                    // The original is saved first: another thread may call through this slot at
                    // once, and the counting function forwards to the saved pointer.
                    slots->u1.Function = reinterpret_cast<ULONG_PTR>(r.counting);
                } else {
                    slots->u1.Function = reinterpret_cast<ULONG_PTR>(*r.original);
                }
                VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
                ++found;
            }
        }
    }
    return found > 0;
}

HMODULE gModule = nullptr;

} // namespace

namespace kelvane_test {

ModuleHeapCalls::ModuleHeapCalls(const std::string& moduleFileName)
{
    gCalls.store(0);
    gModule = GetModuleHandleA(moduleFileName.c_str());
    // The handle adds no reference, so the module must stay loaded until the destructor has
    // restored its slots.
    ok_ = gModule != nullptr && redirect(gModule, true);
    gThread.store(GetCurrentThreadId());
}

ModuleHeapCalls::~ModuleHeapCalls()
{
    // Counting stops before the slots are touched, as it starts only after they are patched.
    gThread.store(0);
    if (ok_)
        redirect(gModule, false);
}

long ModuleHeapCalls::count() const { return gCalls.load(); }

} // namespace kelvane_test

#else

namespace {

thread_local bool tCounting = false;

void counted()
{
    if (tCounting)
        gCalls.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros, while Clang answers through __has_feature, tested in a nested #if
// because other preprocessors cannot parse the call.
#define KELVANE_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELVANE_SANITIZER_HEAP 1
#endif
#endif

#if defined(KELVANE_SANITIZER_HEAP)

// The sanitizers' allocation hooks (declared here: not every compiler ships
// the header that declares them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                        void (*onRelease)(const volatile void*));

namespace {

void onAllocation(const volatile void*, size_t) { counted(); }
void onRelease(const volatile void*) {}
// Initialising this constant is what registers the hooks; its value is not used.
[[maybe_unused]] const int kHooks = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);

} // namespace

#else

// The C library's own entry points, which these stand in front of.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

extern "C" void* malloc(size_t n) noexcept
{
    // Forwarding to malloc by its usual name would land here again and recurse without end.
    counted();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t c, size_t n) noexcept
{
    counted();
    return __libc_calloc(c, n);
}
extern "C" void* realloc(void* p, size_t n) noexcept
{
    // A realloc counts as one call even when the block grows in place.
    counted();
    return __libc_realloc(p, n);
}

#endif

namespace kelvane_test {

ModuleHeapCalls::ModuleHeapCalls(const std::string&)
{
    gCalls.store(0);
    tCounting = true;
    ok_ = true;
}

// The flag is thread-local, so the counter must be destroyed on the thread that built it.
ModuleHeapCalls::~ModuleHeapCalls() { tCounting = false; }

long ModuleHeapCalls::count() const { return gCalls.load(); }

} // namespace kelvane_test

#endif
