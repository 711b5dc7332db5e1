// The editor's idle work allocates nothing once the editor exists: every
// global operator new is counted while the analyzer analyses and smooths,
// the meters move and a shape preview is recomputed. (The editor window
// test counts the same around the real editor's idle step and drawing.)
#include "Analyzer.hpp"
#include "EditorLogic.hpp"
#include "ShapePreviewCurve.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {
// Replaces the global operator new and delete so that a counter records plain, array and nothrow
// allocations while a flag is up. The test builds its tap, analyzer and arrays first, raises the
// flag, runs fifty idle steps and one curve refresh, then lowers it. The expectations come after
// that, because the test framework may allocate on its own.
std::atomic<bool> gCounting { false };
std::atomic<long> gAllocations { 0 };

void* countedAlloc(std::size_t n)
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the check below would take for exhaustion, while operator
    // new owes a non-null pointer even for size zero.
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
    // countedAlloc reports failure by throwing; letting that leave a noexcept function would end
    // the program.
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
// Blocks come from malloc, so each replaced delete has to hand them to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace kelvane;

TEST(EditorViewsAllocation, IdleWorkAndPreviewRecomputationAllocateNothing)
{
    std::unique_ptr<AnalyzerTap> tap(new AnalyzerTap());
    tap->sampleRate.store(44100.0);
    for (uint32_t i = 0; i < kAnalyzerRingSize; ++i) {
        tap->in[i] = static_cast<float>(i % 37) * 0.01f;
        tap->out[i] = -tap->in[i];
    }
    SpectrumAnalyzer analyzer;
    float raw[4] = { 0.5f, 0.2f, 0.1f, 0.9f }, display[4] = {}, hold[4] = {};
    double holdTime[4] = {};
    float gainRaw[3] = { -4.0f, 2.0f, 0.0f }, gainDisplay[3] = {}, readout = 0.0f;
    float params[kInputParamCount];
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        params[i] = kParamSpecs[i].defaultValue;
    float cache[kShapePreviewInputCount] = {};
    float curve[kPreviewPointCount];

    gCounting.store(true);
    uint32_t count = kAnalyzerRingSize;
    int analyses = 0;
    for (int step = 0; step < 50; ++step) {
        // Even steps publish 256 more samples, odd steps repeat the old count, so both analysing
        // and mere smoothing are counted.
        if (step % 2 == 0) {
            count += 256;
            tap->writeCount.store(count, std::memory_order_release);
        }
        stepMeterBallistics(raw, display, hold, holdTime, 0.016f, 0.016 * step);
        stepGainChangeDisplay(gainRaw, gainDisplay, 0.016f);
        stepGainChangeReadout(display, readout);
        analyses += analyzer.step(tap.get(), 0.016f) ? 1 : 0;
    }
    params[kParamKelvane] = 40.0f;
    const bool recomputed = refreshShapeCurve(shapePreviewInputs(params, 1), cache, curve);
    gCounting.store(false);

    // Shows that the counted stretch did real work: 25 of the 50 steps brought a new count.
    // Without this, zero allocations could mean that nothing ran.
    EXPECT_EQ(analyses, 25);
    EXPECT_TRUE(recomputed);
    EXPECT_EQ(gAllocations.load(), 0);
}
