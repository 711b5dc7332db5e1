// The audio path allocates nothing: every global operator new is counted
// while ShaperEngine::process runs, through parameter changes that recompute
// coefficients and detector settings.
#include "EngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gCounting { false };
std::atomic<long> gAllocations { 0 };

void* countedAlloc(std::size_t n)
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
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

using namespace kelvane;
using namespace kelvane::test;

TEST(Allocation, ProcessAllocatesNothing)
{
    auto e = makeEngine();
    const Stereo in = sine(512 * 200, 180.0, 0.8);
    Stereo out(in.size());
    const float* const ip[2] = { in.l.data(), in.r.data() };
    float* const op[2] = { out.l.data(), out.r.data() };

    // Sanity check of the hook itself.
    gCounting = true;
    delete new int(3);
    gCounting = false;
    ASSERT_EQ(gAllocations.load(), 1);
    gAllocations = 0;

    gCounting = true;
    for (int call = 0; call < 200; ++call) {
        e->setParameter(kParamXlow, 30.0f + static_cast<float>(call) * 3.0f); // moving crossover
        e->setParameter(kParamLoShape, static_cast<float>(call % 3));         // settings recomputed
        e->setParameter(kParamMidSpeed, 1.0f + static_cast<float>(call % 40));
        e->setParameter(kParamClip, static_cast<float>(call % 2));
        e->setParameter(kParamHiSolo, static_cast<float>((call / 7) % 2));
        const float* const ipc[2] = { ip[0] + call * 512, ip[1] + call * 512 };
        float* const opc[2] = { op[0] + call * 512, op[1] + call * 512 };
        e->process(ipc, opc, static_cast<uint32_t>(1 + (call * 37) % 512));
    }
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
}
