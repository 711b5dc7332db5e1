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
    e->setParameter(kParamClip, clip ? 1.0f : 0.0f);
    e->setParameter(kParamOutput, outputDb);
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
    e->setParameter(kParamOutput, 12.0f);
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

    e->setParameter(kParamClip, 1.0f);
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
    e->setParameter(kParamOutput, 12.0f);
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
    EXPECT_EQ(e->inPeak(0), 0.75f);
    EXPECT_EQ(e->inPeak(1), 0.5f);
    EXPECT_GT(e->outPeak(0), 0.1f);

    // Silence: the meter falls by e every 300 ms, in steps of whole calls.
    const float start = e->inPeak(0);
    const float outStart = e->outPeak(0);
    run(*e, Stereo(14400), 240);
    EXPECT_NEAR(e->inPeak(0) / start, std::exp(-1.0), 1e-4);
    EXPECT_NEAR(e->outPeak(0) / outStart, std::exp(-1.0), 1e-4);

    // A louder call replaces the decayed value.
    Stereo hit(10);
    hit.l[3] = 0.9f;
    run(*e, hit);
    EXPECT_EQ(e->inPeak(0), 0.9f);
}

// ---------------------------------------------------------------- gain change

namespace {

// Clicks with a long decay: an attack boost on each onset, a sustain cut in
// the tail, in the mid band.
Stereo clickTrain(size_t n)
{
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t k = i % 4000;
        const float v = static_cast<float>(0.8 * std::exp(-0.002 * static_cast<double>(k)) * std::sin(0.13 * static_cast<double>(k)));
        s.l[i] = s.r[i] = v;
    }
    return s;
}

} // namespace

// The meter reports, per call, the band's deepest cut or largest boost,
// whichever swings further (a tie goes to the boost). The frames' applied
// gains come from a twin engine called one frame at a time (its meter is
// then each frame's gain; with parameters standing still the call size
// changes no sample).
TEST(GainChange, LargerSwingWinsAndATieGoesToTheBoost)
{
    auto perFrame = makeEngine();
    auto perCall = makeEngine();
    for (ShaperEngine* e : { perFrame.get(), perCall.get() }) {
        e->setParameter(kParamMidAttack, 100.0f);
        e->setParameter(kParamMidSustain, -100.0f);
        e->setParameter(kParamMidShape, kShapeSnap);
        e->prepare(48000.0);
    }
    const Stereo in = clickTrain(24000);
    int mixed = 0;
    for (size_t o = 0; o < in.size(); o += 200) {
        float boost = 0.0f, cut = 0.0f;
        for (size_t i = o; i < o + 200; ++i) {
            const float* const ip[2] = { &in.l[i], &in.r[i] };
            float l, r;
            float* const op[2] = { &l, &r };
            perFrame->process(ip, op, 1);
            boost = std::max(boost, perFrame->gainChangeDb(1));
            cut = std::min(cut, perFrame->gainChangeDb(1));
        }
        const float* const ip[2] = { in.l.data() + o, in.r.data() + o };
        Stereo out(200);
        float* const op[2] = { out.l.data(), out.r.data() };
        perCall->process(ip, op, 200);
        const float expected = boost < -cut ? cut : boost;
        ASSERT_EQ(perCall->gainChangeDb(1), expected) << "call at frame " << o << ": boost " << boost << ", cut " << cut;
        if (boost > 0.5f && cut < -0.5f)
            ++mixed;
    }
    // Calls that both boost and cut, either way round.
    EXPECT_GT(mixed, 3);
}

TEST(GainChange, BypassedBandReportsZeroOnceSettled)
{
    auto e = makeEngine();
    e->setParameter(kParamMidAttack, 100.0f);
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
        largest = std::max(largest, std::fabs(e->gainChangeDb(1)));
    }
    EXPECT_GT(largest, 1.0f);

    e->setParameter(kParamMidBypass, 1.0f);
    run(*e, clicks); // bandOn glides to 0 (30 ms)
    largest = 0.0f;
    for (size_t o = 0; o < clicks.size(); o += 256) {
        Stereo part(256);
        std::copy(clicks.l.begin() + static_cast<long>(o), clicks.l.begin() + static_cast<long>(std::min(o + 256, clicks.size())), part.l.begin());
        part.r = part.l;
        run(*e, part);
        largest = std::max(largest, std::fabs(e->gainChangeDb(1)));
    }
    EXPECT_LT(largest, 1e-6f);
}
