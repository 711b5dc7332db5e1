// Flush-to-zero and denormals-are-zero for one scope (the processor's
// control word bits 0x8040), restored on leaving it: decaying filter and
// envelope states never fall into slow denormal arithmetic. A no-op where
// the processor has no such control word.
#pragma once

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define KELVANE_HAVE_MXCSR 1
#endif

namespace kelvane {

class ScopedFlushToZero {
public:
#ifdef KELVANE_HAVE_MXCSR
    explicit ScopedFlushToZero(bool on = true) : saved(_mm_getcsr())
    {
        _mm_setcsr(on ? (saved | 0x8040u) : (saved & ~0x8040u));
    }
    ~ScopedFlushToZero() { _mm_setcsr(saved); }
#else
    explicit ScopedFlushToZero(bool = true) {}
#endif
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
#ifdef KELVANE_HAVE_MXCSR
    const unsigned int saved;
#endif
};

} // namespace kelvane
