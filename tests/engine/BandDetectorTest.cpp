// The band detectors: shape selection, timings and windows, the settings
// cache, macro scaling, the gain computer's numbers and limits, the quiet
// weight, the snap to 0 dB, the peak hold, auto gain, and shaping of real
// transients.
#include "EngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvane;
using namespace kelvane::test;

// ---------------------------------------------------------------- shape and settings

struct ShapeCase {
    float value;
    uint32_t row;
};

class ShapeSelection : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeSelection, NearestRow)
{
    auto e = std::make_unique<ShaperEngine>();
    e->params[kParamMidShape] = GetParam().value;
    e->prepare(48000.0);
    const ShapeTiming& t = kShapeTimings[GetParam().row];
    const BandDetector& d = e->bands[1];
    EXPECT_EQ(d.cacheKey[0], static_cast<float>(GetParam().row));
    EXPECT_EQ(d.fastCoef, onePoleCoef(t.fastMs, 48000.0));
    EXPECT_EQ(d.useRms, t.useRms);
}

INSTANTIATE_TEST_SUITE_P(Values, ShapeSelection, ::testing::Values(
    ShapeCase { 0.0f, kShapeSnap },
    ShapeCase { 0.49f, kShapeSnap },
    ShapeCase { 0.49999997f, kShapeSnap },
    ShapeCase { 0.5f, kShapePunch },
    ShapeCase { 1.49f, kShapePunch },
    ShapeCase { 1.5f, kShapeSmooth },
    ShapeCase { 7.0f, kShapeSmooth },
    ShapeCase { -3.0f, kShapeSnap },
    // Not a number reads as the parameter's default, Punch.
    ShapeCase { std::numeric_limits<float>::quiet_NaN(), kShapePunch }));

TEST(ShapeTimings, Table)
{
    EXPECT_EQ(kShapeTimings[kShapeSnap].fastMs, 0.05f);
    EXPECT_EQ(kShapeTimings[kShapeSnap].releaseMs, 20.0f);
    EXPECT_EQ(kShapeTimings[kShapeSnap].gainSmoothMs, 0.15f);
    EXPECT_EQ(kShapeTimings[kShapeSnap].speedFactor, 0.6f);
    EXPECT_FALSE(kShapeTimings[kShapeSnap].useRms);
    EXPECT_EQ(kShapeTimings[kShapePunch].fastMs, 0.3f);
    EXPECT_EQ(kShapeTimings[kShapePunch].releaseMs, 30.0f);
    EXPECT_EQ(kShapeTimings[kShapePunch].gainSmoothMs, 0.6f);
    EXPECT_EQ(kShapeTimings[kShapePunch].speedFactor, 1.0f);
    EXPECT_FALSE(kShapeTimings[kShapePunch].useRms);
    EXPECT_EQ(kShapeTimings[kShapeSmooth].fastMs, 1.5f);
    EXPECT_EQ(kShapeTimings[kShapeSmooth].releaseMs, 50.0f);
    EXPECT_EQ(kShapeTimings[kShapeSmooth].gainSmoothMs, 2.5f);
    EXPECT_EQ(kShapeTimings[kShapeSmooth].speedFactor, 1.8f);
    EXPECT_TRUE(kShapeTimings[kShapeSmooth].useRms);
}

TEST(Settings, WindowLengthsFollowTheLowerBandEdges)
{
    struct Case {
        double rate;
        float xlow, xhigh;
        int32_t lo, mid, hi;
    };
    for (const Case c : {
             Case { 48000.0, 150.0f, 4000.0f, 1200, 192, 7 },
             Case { 44100.0, 150.0f, 4000.0f, 1102, 176, 6 },
             Case { 48000.0, 30.0f, 12000.0f, 1200, 960, 2 },
             Case { 2000.0, 800.0f, 12000.0f, 50, 1, 1 } }) {
        auto e = std::make_unique<ShaperEngine>();
        e->params[kParamXlow] = c.xlow;
        e->params[kParamXhigh] = c.xhigh;
        e->prepare(c.rate);
        EXPECT_EQ(e->bands[0].windowLength, c.lo) << c.rate;
        EXPECT_EQ(e->bands[1].windowLength, c.mid) << c.rate;
        EXPECT_EQ(e->bands[2].windowLength, c.hi) << c.rate;
    }
}

TEST(Settings, CoefficientsFromShapeSpeedAndLength)
{
    auto e = std::make_unique<ShaperEngine>();
    e->params[kParamLoShape] = kShapeSnap;
    e->params[kParamLoSpeed] = 10.0f;
    e->params[kParamLoLength] = 20.0f; // below Snap's 30 ms floor
    e->params[kParamHiShape] = kShapeSmooth;
    e->params[kParamHiSpeed] = 7.0f;
    e->params[kParamHiLength] = 900.0f;
    e->prepare(48000.0);

    const BandDetector& lo = e->bands[0];
    EXPECT_EQ(lo.fastCoef, onePoleCoef(0.05f, 48000.0));
    EXPECT_EQ(lo.releaseCoef, onePoleCoef(20.0f, 48000.0));
    EXPECT_EQ(lo.slowCoef, onePoleCoef(10.0f * 0.6f, 48000.0));
    EXPECT_EQ(lo.sustainReleaseCoef, onePoleCoef(30.0f, 48000.0));
    EXPECT_EQ(lo.gainSmoothCoef, onePoleCoef(0.15f, 48000.0));
    EXPECT_EQ(lo.rmsCoef, static_cast<float>(std::exp(-500.0 / 48000.0)));
    EXPECT_FALSE(lo.useRms);

    const BandDetector& hi = e->bands[2];
    EXPECT_EQ(hi.slowCoef, onePoleCoef(7.0f * 1.8f, 48000.0));
    EXPECT_EQ(hi.sustainReleaseCoef, onePoleCoef(900.0f, 48000.0));
    EXPECT_TRUE(hi.useRms);

    // A one-pole coefficient is e^-1 per time constant.
    EXPECT_NEAR(std::pow(static_cast<double>(onePoleCoef(10.0f, 48000.0)), 480.0), std::exp(-1.0), 1e-5);
}

TEST(Settings, RateChangeRecomputesEveryBand)
{
    auto e = makeEngine(48000.0);
    e->prepare(96000.0);
    for (const BandDetector& d : e->bands) {
        EXPECT_EQ(d.releaseCoef, onePoleCoef(30.0f, 96000.0));
        EXPECT_EQ(d.rmsCoef, static_cast<float>(std::exp(-500.0 / 96000.0)));
    }
    EXPECT_EQ(e->bands[0].windowLength, 2400);
    EXPECT_EQ(e->bands[1].windowLength, 384);
    EXPECT_EQ(e->bands[2].windowLength, 14);
}

// ---------------------------------------------------------------- cache

namespace {

constexpr float kSentinel = 0.123f;

// Marks every band's settings so that a recomputation shows.
void mark(ShaperEngine& e)
{
    for (BandDetector& d : e.bands)
        d.fastCoef = kSentinel;
}

bool recomputed(const ShaperEngine& e, int band)
{
    return e.bands[band].fastCoef != kSentinel;
}

} // namespace

TEST(SettingsCache, RecomputesOnlyTheBandsWhoseKeyChanged)
{
    struct Case {
        const char* what;
        uint32_t index;
        float value;
        bool lo, mid, hi;
    };
    const Case cases[] = {
        { "low attack", kParamLoAttack, -60.0f, false, false, false },
        { "mid sustain", kParamMidSustain, 40.0f, false, false, false },
        { "macro", kParamKelvane, 80.0f, false, false, false },
        { "high level", kParamHiLevel, -5.0f, false, false, false },
        { "low mute", kParamLoMute, 1.0f, false, false, false },
        { "mid solo", kParamMidSolo, 1.0f, false, false, false },
        { "high bypass", kParamHiBypass, 1.0f, false, false, false },
        { "auto gain", kParamAutogain, 0.0f, false, false, false },
        { "mix", kParamMix, 30.0f, false, false, false },
        { "output", kParamOutput, 3.0f, false, false, false },
        { "low/mid crossover", kParamXlow, 300.0f, false, true, false },
        { "mid/high crossover", kParamXhigh, 6000.0f, false, false, true },
        { "low shape", kParamLoShape, 2.0f, true, false, false },
        { "mid speed", kParamMidSpeed, 3.0f, false, true, false },
        { "high length", kParamHiLength, 1000.0f, false, false, true },
        { "shape within the same row", kParamLoShape, 1.2f, false, false, false },
    };
    for (const Case& c : cases) {
        auto e = makeEngine();
        mark(*e);
        e->params[c.index] = c.value;
        run(*e, Stereo(32), 32);
        EXPECT_EQ(recomputed(*e, 0), c.lo) << c.what;
        EXPECT_EQ(recomputed(*e, 1), c.mid) << c.what;
        EXPECT_EQ(recomputed(*e, 2), c.hi) << c.what;
    }
}

TEST(SettingsCache, RecomputationKeepsEnvelopesAndWindowState)
{
    auto e = makeEngine();
    run(*e, sine(1000, 2000.0, 0.5));
    const BandDetector before = e->bands[2];
    e->params[kParamHiSpeed] = 40.0f;
    e->updateBands();
    EXPECT_EQ(e->bands[2].fastEnv, before.fastEnv);
    EXPECT_EQ(e->bands[2].windowCount, before.windowCount);
    EXPECT_EQ(e->bands[2].heldMax, before.heldMax);
    EXPECT_NE(e->bands[2].slowCoef, before.slowCoef);
}

// ---------------------------------------------------------------- macro

TEST(Macro, ScalesAttackAndSustainWithinLimits)
{
    struct Case {
        float macro, attack, sustain;
        float attackAmount, sustainAmount;
    };
    for (const Case c : {
             Case { 0.0f, 30.0f, -20.0f, 0.3f, -0.2f },
             Case { -100.0f, 100.0f, -100.0f, 0.0f, 0.0f },
             Case { -250.0f, 100.0f, 50.0f, 0.0f, 0.0f },
             Case { 100.0f, 60.0f, 40.0f, 1.0f, 0.8f },
             Case { 100.0f, -80.0f, 30.0f, -1.0f, 0.6f },
             Case { 1e9f, 80.0f, -90.0f, 1.0f, -1.0f },
             Case { 50.0f, 40.0f, -100.0f, 0.6f, -1.0f } }) {
        auto e = std::make_unique<ShaperEngine>();
        e->params[kParamKelvane] = c.macro;
        for (int b = 0; b < kBandCount; ++b) {
            e->params[bandParamIndex(b, kBandAttack)] = c.attack;
            e->params[bandParamIndex(b, kBandSustain)] = c.sustain;
        }
        e->prepare(48000.0);
        for (const BandDetector& d : e->bands) {
            EXPECT_FLOAT_EQ(d.attackAmount, c.attackAmount) << "macro " << c.macro;
            EXPECT_FLOAT_EQ(d.sustainAmount, c.sustainAmount) << "macro " << c.macro;
        }
    }
}

// ---------------------------------------------------------------- gain computer

namespace {

// A mid band held still: the fast envelope at `fast`, the slow one at `slow`
// and the sustain envelope at `sustain` stay put for one step (coefficients
// of 1, a peak hold that neither rises nor expires), and the gain follows its
// target at once. Returns the shaping gain of one silent frame.
float gainAt(float attack, float sustain, float fast, float slow, float sustainEnv)
{
    auto e = makeEngine();
    e->params[kParamMidAttack] = attack;
    e->params[kParamMidSustain] = sustain;
    e->updateBands();
    BandDetector& d = e->bands[1];
    d.fastEnv = fast;
    d.slowEnv = slow;
    d.sustainEnv = sustainEnv;
    d.heldMax = fast;
    d.windowLength = 1000000;
    d.fastCoef = d.releaseCoef = d.slowCoef = d.sustainReleaseCoef = 1.0f;
    d.gainSmoothCoef = 0.0f;
    return e->processBand(1, 0.0f, 0.0f).gainDb;
}

float fromDb(float db) { return std::pow(10.0f, db / 20.0f); }

} // namespace

TEST(GainComputer, AttackAndSustainGains)
{
    struct Case {
        float attack, sustain;
        float fastDb, slowDb, sustainDb;
        float expected;
    };
    for (const Case c : {
             Case { 100.0f, 0.0f, 0.0f, -20.0f, 0.0f, 14.0f },  // 20 dB above: +14
             Case { 100.0f, 0.0f, 0.0f, -30.0f, 0.0f, 15.0f },  // limited to +15
             Case { -100.0f, 0.0f, 0.0f, -20.0f, 0.0f, -14.0f },
             Case { -100.0f, 0.0f, 0.0f, -50.0f, 0.0f, -24.0f }, // limited to -24
             Case { 50.0f, 0.0f, 0.0f, -20.0f, 0.0f, 7.0f },
             Case { 0.0f, 100.0f, -40.0f, -40.0f, 0.0f, 12.0f },  // 40 dB above: +12
             Case { 0.0f, -100.0f, -40.0f, -40.0f, 0.0f, -30.0f },
             Case { 0.0f, 50.0f, -10.0f, -10.0f, 0.0f, 5.0f },
             Case { 100.0f, 50.0f, -6.0f, -26.0f, 0.0f, 17.0f } }) {
        const float g = gainAt(c.attack, c.sustain, fromDb(c.fastDb), fromDb(c.slowDb), fromDb(c.sustainDb));
        EXPECT_NEAR(g, c.expected, 2e-3f) << "attack " << c.attack << " sustain " << c.sustain;
    }
}

TEST(GainComputer, QuietSignalsFadeOutTheShaping)
{
    struct Case {
        float sustainDb, weight;
    };
    for (const Case c : { Case { -90.0f, 0.0f }, Case { -78.5f, 0.0f }, Case { -69.0f, 0.5f },
             Case { -60.0f, 1.0f }, Case { -20.0f, 1.0f } }) {
        const float g = gainAt(100.0f, 0.0f, 1.0f, 0.1f, fromDb(c.sustainDb));
        EXPECT_NEAR(g, 14.0f * c.weight, 1e-2f) << c.sustainDb << " dBFS";
    }
}

TEST(GainComputer, SettlesOnExactlyZeroDecibels)
{
    auto e = makeEngine();
    e->params[kParamMidAttack] = 100.0f;
    Stereo burst(48000);
    for (size_t i = 0; i < 2000; ++i)
        burst.l[i] = burst.r[i] = static_cast<float>(0.9 * std::sin(0.2 * static_cast<double>(i)));
    run(*e, burst);
    const BandDetector& d = e->bands[1];
    EXPECT_EQ(d.gainDb, 0.0f);
    const BandResult r = e->processBand(1, 0.0f, 0.0f);
    EXPECT_EQ(r.gainDb, 0.0f);
    // G is exactly 1: what is left of the wet factor is level and makeup.
    EXPECT_EQ(r.wetFactor, d.level * std::exp(d.makeupDb * 0.05f * (d.autoGain * d.bandOn) * 2.3025851f));
}

TEST(PeakHold, HoldsAnImpulseToTheEndOfTheFollowingWindow)
{
    auto e = makeEngine();
    BandDetector& d = e->bands[2];
    const int32_t len = d.windowLength; // 7 frames at 48 kHz
    ASSERT_EQ(len, 7);
    // The impulse lands in frame 3 of the first window.
    float wp = 0.0f;
    for (int32_t i = 0; i < 3 * len; ++i) {
        e->processBand(2, i == 3 ? 0.6f : 0.0f, i == 3 ? -0.2f : 0.0f);
        wp = std::max(d.heldMax, d.windowMax);
        if (i < 3)
            EXPECT_EQ(wp, 0.0f) << i;
        else if (i < 2 * len - 1)
            EXPECT_EQ(wp, 0.6f) << i;
        else
            EXPECT_EQ(wp, 0.0f) << i;
    }
}

TEST(Detector, SmoothShapeDetectsOnTwoMillisecondRms)
{
    auto e = std::make_unique<ShaperEngine>();
    e->params[kParamMidShape] = kShapeSmooth;
    e->prepare(48000.0);
    BandDetector& d = e->bands[1];
    for (int i = 0; i < 4800; ++i)
        e->processBand(1, 0.5f, -0.5f);
    EXPECT_NEAR(d.meanSquare, 0.25f, 1e-5f);
    EXPECT_NEAR(d.fastEnv, std::sqrt(2.0f * 0.25f), 1e-4f);

    auto p = makeEngine(); // Punch: stereo peak, meanSquare untouched
    for (int i = 0; i < 400; ++i)
        p->processBand(1, 0.3f, -0.5f);
    EXPECT_EQ(p->bands[1].meanSquare, 0.0f);
    EXPECT_EQ(p->bands[1].heldMax, 0.5f);
}

// ---------------------------------------------------------------- transients

namespace {

// A 1 kHz burst in the mid band: 300 ms of silence, then the tone switched
// on hard and held for 500 ms. Returns the output's RMS in dB relative to
// the same engine with nothing shaped, for the onset (first 5 ms) and the
// tail (last 200 ms).
struct Shaped {
    double onsetDb, tailDb;
};

Shaped shapeBurst(float attack, float sustain, float macro = 0.0f, double fadeMs = 0.0)
{
    const size_t start = 14400, onset = 240, n = start + 24000;
    Stereo in(n);
    for (size_t i = start; i < n; ++i) {
        const double t = static_cast<double>(i - start);
        const double fade = fadeMs > 0.0 ? std::min(1.0, t / (fadeMs * 48.0)) : 1.0;
        in.l[i] = in.r[i] = static_cast<float>(0.5 * fade * std::sin(2.0 * kPi * 1000.0 * t / 48000.0));
    }

    auto measure = [&](bool shaped) {
        auto e = std::make_unique<ShaperEngine>();
        setNoShaping(*e);
        e->params[kParamKelvane] = macro;
        if (shaped) {
            e->params[kParamMidAttack] = attack;
            e->params[kParamMidSustain] = sustain;
        }
        e->prepare(48000.0);
        return run(*e, in);
    };
    const Stereo ref = measure(false);
    const Stereo out = measure(true);
    return { toDb(rms(out.l, start, start + onset) / rms(ref.l, start, start + onset)),
        toDb(rms(out.l, n - 9600) / rms(ref.l, n - 9600)) };
}

} // namespace

TEST(Transients, AttackBoostsAndCutsTheOnsetOnly)
{
    const Shaped boost = shapeBurst(100.0f, 0.0f);
    EXPECT_GT(boost.onsetDb, 3.0);
    EXPECT_NEAR(boost.tailDb, 0.0, 0.05);
    const Shaped cut = shapeBurst(-100.0f, 0.0f);
    EXPECT_LT(cut.onsetDb, -3.0);
    EXPECT_NEAR(cut.tailDb, 0.0, 0.05);
}

TEST(Transients, SustainLeavesASteadyToneAlone)
{
    // Sustain compares the sustain envelope with the fast one: both rise
    // together and agree on a held tone (faded in, so that the filters'
    // onset overshoot does not leave a decay behind), so it passes unchanged.
    const Shaped more = shapeBurst(0.0f, 100.0f, 0.0f, 100.0);
    EXPECT_NEAR(more.tailDb, 0.0, 0.05);
    const Shaped less = shapeBurst(0.0f, -100.0f, 0.0f, 100.0);
    EXPECT_NEAR(less.tailDb, 0.0, 0.05);
}

TEST(Transients, SustainRaisesAndLowersADecay)
{
    // A decaying tone: the fast envelope falls faster than the sustain one.
    const size_t n = 48000;
    Stereo in(n);
    for (size_t i = 0; i < n; ++i) {
        const double env = std::exp(-static_cast<double>(i) / 2400.0); // 50 ms decay
        in.l[i] = in.r[i] = static_cast<float>(0.8 * env * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(i) / 48000.0));
    }
    auto level = [&](float sustain) {
        auto e = std::make_unique<ShaperEngine>();
        setNoShaping(*e);
        e->params[kParamMidSustain] = sustain;
        e->params[kParamMidLength] = 1000.0f;
        e->prepare(48000.0);
        const Stereo out = run(*e, in);
        return rms(out.l, 4800, 9600);
    };
    const double ref = level(0.0f);
    EXPECT_GT(toDb(level(100.0f) / ref), 3.0);
    EXPECT_LT(toDb(level(-100.0f) / ref), -3.0);
}

TEST(Transients, MacroDoublesOrDisablesTheShaping)
{
    const Shaped plain = shapeBurst(40.0f, 0.0f);
    const Shaped doubled = shapeBurst(40.0f, 0.0f, 100.0f);
    const Shaped off = shapeBurst(40.0f, 0.0f, -100.0f);
    EXPECT_GT(doubled.onsetDb, plain.onsetDb + 1.0);
    EXPECT_EQ(off.onsetDb, 0.0);
    // +100 on Attack 40 equals Attack 80 at macro 0.
    const Shaped eighty = shapeBurst(80.0f, 0.0f);
    EXPECT_NEAR(doubled.onsetDb, eighty.onsetDb, 1e-6);
}

// ---------------------------------------------------------------- auto gain, level, bypass

TEST(AutoGain, CompensatesASteadyShapingGain)
{
    // Hold the mid band's shaping gain at +6 dB: the makeup settles at -6 dB.
    auto e = makeEngine();
    BandDetector& d = e->bands[1];
    for (int i = 0; i < 48000 * 8; ++i) {
        d.gainDb = 6.0f;
        d.gainSmoothCoef = 1.0f;
        const float x = static_cast<float>(0.3 * std::sin(0.1 * i));
        e->processBand(1, x, x);
        if (i % 32 == 0)
            e->updateBands();
    }
    EXPECT_NEAR(d.makeupDb, -6.0f, 0.05f);
}

TEST(AutoGain, MakeupIsLimitedToTwelveDecibels)
{
    for (const float shaping : { 20.0f, -20.0f }) {
        auto e = makeEngine();
        BandDetector& d = e->bands[1];
        for (int i = 0; i < 48000 * 8; ++i) {
            d.gainDb = shaping;
            d.gainSmoothCoef = 1.0f;
            const float x = static_cast<float>(0.3 * std::sin(0.1 * i));
            e->processBand(1, x, x);
        }
        EXPECT_NEAR(d.makeupDb, shaping > 0 ? -12.0f : 12.0f, 0.05f) << shaping;
    }
}

TEST(AutoGain, SilentBandKeepsItsMakeup)
{
    auto e = makeEngine();
    BandDetector& d = e->bands[1];
    d.makeupDb = -4.5f;
    d.powerIn = d.powerOut = 0.0f;
    for (int i = 0; i < 4800; ++i)
        e->processBand(1, 0.0f, 0.0f);
    EXPECT_EQ(d.makeupDb, -4.5f);
}

TEST(AutoGain, SwitchingOffRemovesTheMakeupButKeepsTracking)
{
    auto e = makeEngine();
    e->params[kParamAutogain] = 0.0f;
    e->updateBands();
    BandDetector& d = e->bands[1];
    float last = 0.0f;
    for (int i = 0; i < 48000 * 4; ++i) {
        d.gainDb = 6.0f;
        d.gainSmoothCoef = 1.0f;
        const float x = static_cast<float>(0.3 * std::sin(0.1 * i));
        last = e->processBand(1, x, x).wetFactor;
    }
    EXPECT_NEAR(d.makeupDb, -6.0f, 0.1f);
    EXPECT_NEAR(d.autoGain, 0.0f, 1e-6f);
    EXPECT_NEAR(last, dbToGain(6.0f), 1e-4f); // level 1, G +6 dB, no makeup
}

TEST(BandLevel, LevelMuteSoloAndBypassThroughTheWetFactor)
{
    struct Case {
        const char* what;
        uint32_t index;
        float value;
        float wet;
    };
    for (const Case c : {
             Case { "level", kParamMidLevel, -6.0f, dbToGain(-6.0f) },
             Case { "mute at 0.5", kParamMidMute, 0.5f, 0.0f },
             Case { "mute below 0.5", kParamMidMute, 0.49f, 1.0f },
             Case { "other band soloed", kParamLoSolo, 1.0f, 0.0f },
             Case { "own solo", kParamMidSolo, 1.0f, 1.0f },
             Case { "bypass", kParamMidBypass, 1.0f, 1.0f } }) {
        auto e = std::make_unique<ShaperEngine>();
        e->params[c.index] = c.value;
        e->params[kParamMidAttack] = 100.0f;
        e->prepare(48000.0);
        const BandResult r = e->processBand(1, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(r.wetFactor, c.wet) << c.what;
    }
}
