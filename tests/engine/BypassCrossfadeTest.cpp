// The bypass cross-fade and the flush-to-zero guard as plain engine-library
// objects: the ramp's length and shape, the mix against the dry signal, the
// skip while active, reversal, the fallback step; denormals flushed inside
// the guard and the processor's mode restored after it.
#include "BypassCrossfade.hpp"
#include "FlushToZero.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kelvane;

namespace {

// Frames until the share reaches 0 from 1, one frame a call.
uint32_t framesToDry(double rate)
{
    // Starts fully active and heads for bypass one frame at a time. The bound of 100000 frames
    // ends the loop if the share never gets to 0.
    BypassCrossfade f;
    f.prepare(rate, 1.0f);
    float dry = 0.0f, l = 1.0f, r = 1.0f;
    uint32_t n = 0;
    while (f.share() > 0.0f && n < 100000) {
        // Refilled for each call, because apply mixes into these in place.
        l = r = 1.0f;
        f.apply(0.0f, &dry, &dry, &l, &r, 1);
        ++n;
    }
    return n;
}

} // namespace

// At 48 kHz the rounded float step leaves a trace after 960 frames, so one more is needed. At 500
// Hz 20 ms would be 10 frames, but the step is that of 1 kHz, as it is for rates that are not
// finite.
TEST(BypassCrossfade, FullSwingTakesTwentyMilliseconds)
{
    struct Case {
        double rate;
        uint32_t frames;
    };
    for (const Case c : { Case { 48000.0, 961 }, Case { 44100.0, 882 }, Case { 1000.0, 20 }, Case { 500.0, 20 },
             Case { std::numeric_limits<double>::quiet_NaN(), 20 }, Case { std::numeric_limits<double>::infinity(), 20 } })
        EXPECT_EQ(framesToDry(c.rate), c.frames) << c.rate;
}

// The share steps before the mix, so even the first frame is one step toward dry. Written as dry
// plus share times difference, the mix gives the dry sample exactly at share 0. The 1200 frames
// outlast the ramp, so its clamped end is covered.
TEST(BypassCrossfade, MixesTowardTheDrySignalFrameByFrame)
{
    BypassCrossfade f;
    f.prepare(48000.0, 1.0f);
    const uint32_t n = 1200;
    std::vector<float> dryL(n), dryR(n), l(n), r(n);
    for (uint32_t i = 0; i < n; ++i) {
        dryL[i] = std::sin(0.01f * static_cast<float>(i));
        dryR[i] = -dryL[i];
        l[i] = 0.3f;
        r[i] = -0.7f;
    }
    f.apply(0.0f, dryL.data(), dryR.data(), l.data(), r.data(), n);
    const float step = static_cast<float>(50.0 / 48000.0);
    float g = 1.0f;
    for (uint32_t i = 0; i < n; ++i) {
        g = std::max(g - step, 0.0f);
        ASSERT_EQ(l[i], dryL[i] + g * (0.3f - dryL[i])) << i;
        ASSERT_EQ(r[i], dryR[i] + g * (-0.7f - dryR[i])) << i;
    }
    EXPECT_EQ(f.share(), 0.0f);
    EXPECT_EQ(l[n - 1], dryL[n - 1]);
}

TEST(BypassCrossfade, ActiveAndStayingSoLeavesTheOutputAlone)
{
    BypassCrossfade f;
    f.prepare(48000.0, 1.0f);
    float dry[4] = { 1, 2, 3, 4 }, l[4] = { 0.5f, 0.5f, 0.5f, 0.5f }, r[4] = { -1, -1, -1, -1 };
    f.apply(1.0f, dry, dry, l, r, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l[i], 0.5f);
        EXPECT_EQ(r[i], -1.0f);
    }
}

// Half of the 960-frame swing leaves the share near 0.5. With dry at 0 and the output at 1 the
// mixed sample equals the share, so it must be just one step above where the ramp turned.
TEST(BypassCrossfade, TurnsRoundHalfwayWithoutAJump)
{
    BypassCrossfade f;
    f.prepare(48000.0, 1.0f);
    std::vector<float> dry(480, 0.0f), l(480, 1.0f), r(480, 1.0f);
    f.apply(0.0f, dry.data(), dry.data(), l.data(), r.data(), 480);
    const float halfway = f.share();
    EXPECT_GT(halfway, 0.4f);
    EXPECT_LT(halfway, 0.6f);
    std::fill(l.begin(), l.end(), 1.0f);
    f.apply(1.0f, dry.data(), dry.data(), l.data(), r.data(), 1);
    EXPECT_EQ(l[0], halfway + f.step());
}

TEST(BypassCrossfade, PreparedBypassedIsDryAtOnce)
{
    BypassCrossfade f;
    f.prepare(48000.0, 0.0f);
    float dry = 0.25f, l = 0.9f, r = 0.9f;
    f.apply(0.0f, &dry, &dry, &l, &r, 1);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, 0.25f);
}

#ifdef KELVANE_HAVE_MXCSR
TEST(FlushToZero, FlushesDenormalsInsideAndRestoresTheModeAfter)
{
    // The smallest normal float, so half of it is denormal. Volatile makes the product happen at
    // run time, under the mode in force.
    volatile float tiny = std::numeric_limits<float>::min();
    const unsigned before = _mm_getcsr();
    {
        const ScopedFlushToZero guard;
        volatile float half = tiny * 0.5f; // denormal without the guard
        EXPECT_EQ(half, 0.0f);
        // Bit 0x8000 flushes denormal results to zero and bit 0x0040 reads denormal inputs as
        // zero.
        EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    }
    EXPECT_EQ(_mm_getcsr(), before);
    volatile float half = tiny * 0.5f;
    // If the mode was already on before the test, the product is rightly 0 here too.
    if ((before & 0x8040u) == 0) {
        EXPECT_GT(half, 0.0f);
    }
}
#endif
