// The audio path allocates nothing: every global operator new is counted
// while ShaperEngine::process runs, through parameter changes that recompute
// coefficients and detector settings.
#include "AllocationCounter.hpp"
#include "EngineTestSupport.hpp"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::test;

TEST(Allocation, ProcessAllocatesNothing)
{
    auto e = makeEngine();
    const Stereo in = sine(512 * 200, 180.0, 0.8);
    Stereo out(in.size());
    const float* const ip[2] = { in.l.data(), in.r.data() };
    float* const op[2] = { out.l.data(), out.r.data() };

    // Sanity check of the hook itself. The pointer is volatile: the counter
    // lives in another file, so the compiler may drop a plain new and
    // delete pair as it may any of the standard library's.
    kelvane_test::countAllocations(true);
    int* volatile probe = new int(3);
    delete probe;
    kelvane_test::countAllocations(false);
    ASSERT_EQ(kelvane_test::allocationCount(), 1);
    kelvane_test::resetAllocationCount();

    kelvane_test::countAllocations(true);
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
    kelvane_test::countAllocations(false);
    EXPECT_EQ(kelvane_test::allocationCount(), 0);
}
