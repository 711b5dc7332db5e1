// The output stage: the soft clipper and the ±8 safety limit, the peak
// meters and their decay, and the per-band gain-change report.
#include "EngineTestSupport.hpp"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// Steady DC passes the crossover unchanged (every section has unity gain at
// 0 Hz for the band that carries it), so after the filters settle the output
// is the clipper's response to the input value.
float settledDcOutput(float value, bool clip, float outputDb = 0.0f)
{
    auto e = std::make_unique<ShaperEngine>();
    setNoShaping(*e);
    e->params[kParamClip] = clip ? 1.0f : 0.0f;
    e->params[kParamOutput] = outputDb;
    e->prepare(48000.0);
    const Stereo out = run(*e, constant(48000, value));
    return out.l.back();
}

} // namespace

enum class Expect { Unchanged, Knee, Exactly };

struct ClipCase {
    float input;
    bool clip;
    Expect expect;
    float value; // for Expect::Exactly
};

class SoftClipper : public ::testing::TestWithParam<ClipCase> {};

// The reference is the same input with the clipper off: what reaches the
// clipper after the crossover's (32-bit) DC gain.
TEST_P(SoftClipper, Curve)
{
    const ClipCase c = GetParam();
    const float ref = settledDcOutput(c.input, false);
    const float out = settledDcOutput(c.input, c.clip);
    switch (c.expect) {
    case Expect::Unchanged:
        EXPECT_EQ(out, ref) << "input " << c.input;
        break;
    case Expect::Knee: {
        const float a = std::fabs(ref);
        const float v = 0.7079458f + 0.29205418f * std::tanh((a - 0.7079458f) * 3.4240222f);
        EXPECT_NEAR(out, std::copysign(v, ref), 1e-6f) << "input " << c.input;
        EXPECT_LT(std::fabs(out), a);
        break;
    }
    case Expect::Exactly:
        EXPECT_EQ(out, c.value) << "input " << c.input;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, SoftClipper, ::testing::Values(
    ClipCase { 0.5f, true, Expect::Unchanged, 0.0f },  // at or below -3 dBFS
    ClipCase { -0.7f, true, Expect::Unchanged, 0.0f },
    ClipCase { 0.75f, true, Expect::Knee, 0.0f },
    ClipCase { 1.0f, true, Expect::Knee, 0.0f },
    ClipCase { 2.0f, true, Expect::Knee, 0.0f },
    ClipCase { -4.0f, true, Expect::Knee, 0.0f },
    ClipCase { 9.0f, true, Expect::Exactly, 1.0f },    // at or above 8: 8 - 7
    ClipCase { -20.0f, true, Expect::Exactly, -1.0f },
    ClipCase { 2.0f, false, Expect::Unchanged, 0.0f }, // off: only the ±8 limit
    ClipCase { 9.0f, false, Expect::Exactly, 8.0f },
    ClipCase { -9.0f, false, Expect::Exactly, -8.0f }));

TEST(SoftClipperLimit, NoSampleAboveOneOnceSwitchedOnMidStream)
{
    // The clipper is switched on while a +12 dBFS signal runs. Once its 30 ms
    // glide is over, not one sample may exceed 1.0.
    auto e = makeEngine();
    e->params[kParamOutput] = 12.0f;
    e->prepare(48000.0);
    Stereo loud = sine(48000 * 3, 220.0, 3.98);
    for (size_t i = 0; i < loud.size(); ++i)
        loud.r[i] = static_cast<float>(3.98 * std::sin(0.37 * static_cast<double>(i)));
    const Stereo before = run(*e, Stereo(24000));
    (void)before;
    Stereo first(loud.size() / 3);
    std::copy(loud.l.begin(), loud.l.begin() + 48000, first.l.begin());
    std::copy(loud.r.begin(), loud.r.begin() + 48000, first.r.begin());
    const Stereo unclipped = run(*e, first);
    EXPECT_GT(peak(unclipped.l), 4.0f);

    e->params[kParamClip] = 1.0f;
    Stereo rest(loud.size() - 48000);
    std::copy(loud.l.begin() + 48000, loud.l.end(), rest.l.begin());
    std::copy(loud.r.begin() + 48000, loud.r.end(), rest.r.begin());
    const Stereo out = run(*e, rest);
    // The glide: 0.5 s is ample for the 30 ms smoother.
    EXPECT_LE(peak(out.l, 24000), 1.0f);
    EXPECT_LE(peak(out.r, 24000), 1.0f);
    EXPECT_GT(peak(out.l, 24000), 0.99f);
}

TEST(SoftClipperLimit, OffHoldsTheOutputWithinEight)
{
    auto e = makeEngine();
    setNoShaping(*e);
    e->params[kParamOutput] = 12.0f;
    e->prepare(48000.0);
    const Stereo out = run(*e, sine(48000, 100.0, 4.0));
    EXPECT_EQ(peak(out.l), 8.0f);
}

// ---------------------------------------------------------------- meters

TEST(Meters, PeaksOfTheCallAndTheirDecay)
{
    auto e = makeEngine();
    Stereo in(240);
    in.l[17] = -0.75f;
    in.r[100] = 0.5f;
    run(*e, in, 240);
    EXPECT_EQ(e->inPeak[0], 0.75f);
    EXPECT_EQ(e->inPeak[1], 0.5f);
    EXPECT_GT(e->outPeak[0], 0.1f);

    // Silence: the meter falls by e every 300 ms, in steps of whole calls.
    const float start = e->inPeak[0];
    const float outStart = e->outPeak[0];
    run(*e, Stereo(14400), 240);
    EXPECT_NEAR(e->inPeak[0] / start, std::exp(-1.0), 1e-4);
    EXPECT_NEAR(e->outPeak[0] / outStart, std::exp(-1.0), 1e-4);

    // A louder call replaces the decayed value.
    Stereo hit(10);
    hit.l[3] = 0.9f;
    run(*e, hit);
    EXPECT_EQ(e->inPeak[0], 0.9f);
}

// ---------------------------------------------------------------- gain change

namespace {

// Holds a band's shaping gain at `gainDb` (silence: its target is 0, and a
// coefficient of 1 keeps it where it is) and lets bandOn run from `bandOnStart`
// toward 1 in halving steps, so the applied gain bandOn · gainDb sweeps from
// (bandOnStart + 1) / 2 · gainDb to exactly gainDb within one call.
float reportedGain(float gainDb, float bandOnStart)
{
    auto e = makeEngine();
    BandDetector& d = e->bands[1];
    d.gainDb = gainDb;
    d.gainSmoothCoef = 1.0f;
    d.bandOn = bandOnStart;
    d.bandOnCoef = 0.5f;
    run(*e, Stereo(64), 64);
    EXPECT_EQ(d.bandOn, 1.0f);
    return e->gainChangeDb[1];
}

} // namespace

TEST(GainChange, LargerSwingWinsAndATieGoesToTheBoost)
{
    // Frame 1 applies about +5 dB, the call ends at exactly -7 dB.
    EXPECT_EQ(reportedGain(-7.0f, 2.0f * (-5.0f / 7.0f - 1.0f) + 1.0f), -7.0f);
    // +6 dB then -6 dB: the boost is reported.
    EXPECT_EQ(reportedGain(-6.0f, -3.0f), 6.0f);
    // Only boosts: the largest; only cuts: the deepest.
    EXPECT_EQ(reportedGain(4.0f, 0.0f), 4.0f);
    EXPECT_EQ(reportedGain(-4.0f, 0.0f), -4.0f);
}

TEST(GainChange, BypassedBandReportsZeroOnceSettled)
{
    auto e = makeEngine();
    e->params[kParamMidAttack] = 100.0f;
    Stereo clicks(48000);
    for (size_t i = 0; i < clicks.size(); i += 4800)
        for (size_t k = 0; k < 200; ++k)
            clicks.l[i + k] = clicks.r[i + k] = static_cast<float>(0.8 * std::sin(0.13 * static_cast<double>(k)));
    run(*e, clicks);
    float largest = 0.0f;
    for (size_t o = 0; o < clicks.size(); o += 256) {
        Stereo part(256);
        std::copy(clicks.l.begin() + static_cast<long>(o), clicks.l.begin() + static_cast<long>(std::min(o + 256, clicks.size())), part.l.begin());
        part.r = part.l;
        run(*e, part);
        largest = std::max(largest, std::fabs(e->gainChangeDb[1]));
    }
    EXPECT_GT(largest, 1.0f);

    e->params[kParamMidBypass] = 1.0f;
    run(*e, clicks); // bandOn glides to 0 (30 ms)
    largest = 0.0f;
    for (size_t o = 0; o < clicks.size(); o += 256) {
        Stereo part(256);
        std::copy(clicks.l.begin() + static_cast<long>(o), clicks.l.begin() + static_cast<long>(std::min(o + 256, clicks.size())), part.l.begin());
        part.r = part.l;
        run(*e, part);
        largest = std::max(largest, std::fabs(e->gainChangeDb[1]));
    }
    EXPECT_LT(largest, 1e-6f);
}
