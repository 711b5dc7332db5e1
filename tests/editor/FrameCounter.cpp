#include "FrameCounter.hpp"

#include <atomic>

#include <dlfcn.h>

namespace {

std::atomic<uint64_t> swaps{0};

using SwapBuffers = void (*)(void*, unsigned long);

SwapBuffers libGlSwapBuffers()
{
    // The module has loaded libGL by the time it draws; ours is not in the
    // program's own link, so ask for the loaded one by name.
    static const SwapBuffers real = [] {
        void* gl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
        if (gl == nullptr)
            gl = dlopen("libGL.so.1", RTLD_LAZY);
        return gl != nullptr ? reinterpret_cast<SwapBuffers>(dlsym(gl, "glXSwapBuffers")) : nullptr;
    }();
    return real;
}

} // namespace

// GLX's glXSwapBuffers(Display*, GLXDrawable), without the GLX header.
extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(void* display, unsigned long drawable)
{
    swaps.fetch_add(1, std::memory_order_relaxed);
    if (const SwapBuffers real = libGlSwapBuffers())
        real(display, drawable);
}

namespace kelvane_test {

uint64_t framesSwapped()
{
    return swaps.load(std::memory_order_relaxed);
}

} // namespace kelvane_test
