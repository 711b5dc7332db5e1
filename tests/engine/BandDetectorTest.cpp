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
    // A float as a host would send it, not a whole number, so that the cases can probe rounding
    // between rows.
    float value;
    uint32_t row;
};

class ShapeSelection : public ::testing::TestWithParam<ShapeCase> {};

// Sets the shape before prepare, which works out the coefficients, then compares with onePoleCoef
// on the expected row. The comparison is exact because both sides come from the same function with
// the same arguments.
TEST_P(ShapeSelection, NearestRow)
{
    auto e = std::make_unique<ShaperEngine>();
    e->setParameter(kParamMidShape, GetParam().value);
    e->prepare(48000.0);
    const ShapeTiming& t = kShapeTimings[GetParam().row];
    const BandDetector d = e->band(1);
    EXPECT_EQ(d.fastCoef, onePoleCoef(t.fastMs, 48000.0));
    EXPECT_EQ(d.releaseCoef, onePoleCoef(t.releaseMs, 48000.0));
    EXPECT_EQ(d.useRms, t.useRms);
}

// The value 0.49999997 is the largest float below 0.5: adding 0.5 to it in float arithmetic rounds
// up to 1.0, so a plain add-and-truncate would pick Punch. Values beyond the ends, 7 and -3, stop
// at the last and first row.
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

// Pins the table's numbers as literals. ShapeSelection takes its expected timings from the table
// itself, so it would follow a changed entry without failing.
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

// The low band's window is 25 ms whatever the crossovers: 1200 frames at 48 kHz, and 1102.5 cut to
// 1102 at 44.1 kHz. The other expectations fit 0.6 of a period of the band's lower edge, cut to
// whole frames: 48000 / 150 * 0.6 = 192 and 44100 / 4000 * 0.6 = 6.6, so 6. At 2 kHz the high band
// would come to 0 frames and is held at 1.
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
        e->setParameter(kParamXlow, c.xlow);
        e->setParameter(kParamXhigh, c.xhigh);
        e->prepare(c.rate);
        EXPECT_EQ(e->band(0).windowLength, c.lo) << c.rate;
        EXPECT_EQ(e->band(1).windowLength, c.mid) << c.rate;
        EXPECT_EQ(e->band(2).windowLength, c.hi) << c.rate;
    }
}

// Timings are written out as numbers here, so this checks the formulas apart from the table. The
// slow rise is the speed times the shape's factor: 10 * 0.6 = 6 ms for the low band and 7 * 1.8 =
// 12.6 ms for the high one.
TEST(Settings, CoefficientsFromShapeSpeedAndLength)
{
    auto e = std::make_unique<ShaperEngine>();
    e->setParameter(kParamLoShape, kShapeSnap);
    e->setParameter(kParamLoSpeed, 10.0f);
    e->setParameter(kParamLoLength, 20.0f); // below Snap's 30 ms floor
    e->setParameter(kParamHiShape, kShapeSmooth);
    e->setParameter(kParamHiSpeed, 7.0f);
    e->setParameter(kParamHiLength, 900.0f);
    e->prepare(48000.0);

    const BandDetector lo = e->band(0);
    EXPECT_EQ(lo.fastCoef, onePoleCoef(0.05f, 48000.0));
    EXPECT_EQ(lo.releaseCoef, onePoleCoef(20.0f, 48000.0));
    EXPECT_EQ(lo.slowCoef, onePoleCoef(10.0f * 0.6f, 48000.0));
    EXPECT_EQ(lo.sustainReleaseCoef, onePoleCoef(30.0f, 48000.0));
    EXPECT_EQ(lo.gainSmoothCoef, onePoleCoef(0.15f, 48000.0));
    // An exponent of -500 / rate is a time constant of 1/500 s, or 2 ms. It depends on the rate
    // alone, not on the shape.
    EXPECT_EQ(lo.rmsCoef, static_cast<float>(std::exp(-500.0 / 48000.0)));
    EXPECT_FALSE(lo.useRms);

    const BandDetector hi = e->band(2);
    EXPECT_EQ(hi.slowCoef, onePoleCoef(7.0f * 1.8f, 48000.0));
    // The length is used as set, without the shape's speed factor; only the lower floor can change
    // it.
    EXPECT_EQ(hi.sustainReleaseCoef, onePoleCoef(900.0f, 48000.0));
    EXPECT_TRUE(hi.useRms);

    // A one-pole coefficient is e^-1 per time constant.
    EXPECT_NEAR(std::pow(static_cast<double>(onePoleCoef(10.0f, 48000.0)), 480.0), std::exp(-1.0), 1e-5);
}

// Prepares the same engine a second time with no parameter touched, so settings cached on
// parameter values alone would stay at 48 kHz. Windows are worked out afresh, not scaled: 96000 /
// 4000 * 0.6 = 14.4, cut to 14.
TEST(Settings, RateChangeRecomputesEveryBand)
{
    auto e = makeEngine(48000.0);
    e->prepare(96000.0);
    for (int b = 0; b < kBandCount; ++b) {
        const BandDetector d = e->band(b);
        EXPECT_EQ(d.releaseCoef, onePoleCoef(30.0f, 96000.0));
        EXPECT_EQ(d.rmsCoef, static_cast<float>(std::exp(-500.0 / 96000.0)));
    }
    EXPECT_EQ(e->band(0).windowLength, 2400);
    EXPECT_EQ(e->band(1).windowLength, 384);
    EXPECT_EQ(e->band(2).windowLength, 14);
}

// ---------------------------------------------------------------- settings follow their inputs

namespace {

// Compares the derived settings only. Envelopes, window state and the attack and sustain amounts
// are left out, since they move with the signal or glide and would report a change where no
// setting was recomputed.
bool sameSettings(const BandDetector& a, const BandDetector& b)
{
    return a.fastCoef == b.fastCoef && a.releaseCoef == b.releaseCoef && a.slowCoef == b.slowCoef
        && a.sustainReleaseCoef == b.sustainReleaseCoef && a.gainSmoothCoef == b.gainSmoothCoef
        && a.windowLength == b.windowLength && a.useRms == b.useRms;
}

} // namespace

// A crossover is the lower edge of the band above it, and the window length hangs on that edge.
// Moving the low/mid crossover therefore changes the mid band and leaves the low band, for which
// it is the upper edge, untouched.
TEST(Settings, ChangeOnlyInTheBandsWhoseInputsChanged)
{
    struct Case {
        const char* what;
        uint32_t index;
        float value;
        bool lo, mid, hi;
    };
    // The first ten rows set parameters that feed amounts, levels or switches, so no band's
    // timings may move. In the last row 1.2 rounds to Punch, the row already in force, and must
    // count as no change.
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
        // Copies taken before the change, so the run that follows cannot alter what it is compared
        // with.
        const BandDetector before[3] = { e->band(0), e->band(1), e->band(2) };
        e->setParameter(c.index, c.value);
        // A parameter reaches the detectors only when audio is processed; a short silent block is
        // enough for that.
        run(*e, Stereo(32), 32);
        EXPECT_EQ(!sameSettings(e->band(0), before[0]), c.lo) << c.what;
        EXPECT_EQ(!sameSettings(e->band(1), before[1]), c.mid) << c.what;
        EXPECT_EQ(!sameSettings(e->band(2), before[2]), c.hi) << c.what;
    }
}

TEST(Settings, NewSettingsKeepEnvelopesAndWindowState)
{
    // Two engines fed the same signal; one gets a new High Speed. After the
    // next frame the envelopes and windows agree, only the slow rise differs.
    auto a = makeEngine();
    auto b = makeEngine();
    const Stereo in = sine(1000, 2000.0, 0.5);
    run(*a, in);
    run(*b, in);
    b->setParameter(kParamHiSpeed, 40.0f);
    // Both engines get the same silent frame, so their envelopes take the same step and exact
    // equality is a fair demand. For b it is also the frame on which the new speed comes into
    // force.
    run(*a, Stereo(1), 1);
    run(*b, Stereo(1), 1);
    EXPECT_EQ(a->band(2).fastEnv, b->band(2).fastEnv);
    EXPECT_EQ(a->band(2).windowCount, b->band(2).windowCount);
    EXPECT_EQ(a->band(2).heldMax, b->band(2).heldMax);
    // Shows that the new speed did arrive; without this the equalities above would also hold if
    // the change had been ignored.
    EXPECT_NE(a->band(2).slowCoef, b->band(2).slowCoef);
}

// ---------------------------------------------------------------- macro

TEST(Macro, ScalesAttackAndSustainWithinLimits)
{
    // The macro acts as a factor of 1 + macro / 100, and the product is then limited to 100 %
    // either way. At 50, an attack of 40 becomes 60 (0.6), while a sustain of -100 becomes -150
    // and stops at -1.
    struct Case {
        float macro, attack, sustain;
        float attackAmount, sustainAmount;
    };
    // At -250 the factor stops at 0; going on to -1.5 would turn a boost into a cut. The value 1e9
    // checks that a huge macro still ends at the limits with the signs kept.
    for (const Case c : {
             Case { 0.0f, 30.0f, -20.0f, 0.3f, -0.2f },
             Case { -100.0f, 100.0f, -100.0f, 0.0f, 0.0f },
             Case { -250.0f, 100.0f, 50.0f, 0.0f, 0.0f },
             Case { 100.0f, 60.0f, 40.0f, 1.0f, 0.8f },
             Case { 100.0f, -80.0f, 30.0f, -1.0f, 0.6f },
             Case { 1e9f, 80.0f, -90.0f, 1.0f, -1.0f },
             Case { 50.0f, 40.0f, -100.0f, 0.6f, -1.0f } }) {
        auto e = std::make_unique<ShaperEngine>();
        e->setParameter(kParamKelvane, c.macro);
        for (int b = 0; b < kBandCount; ++b) {
            e->setParameter(bandParamIndex(b, kBandAttack), c.attack);
            e->setParameter(bandParamIndex(b, kBandSustain), c.sustain);
        }
        // No audio is run after this, so the amounts read below must stand at their targets
        // straight from prepare, without a glide.
        e->prepare(48000.0);
        for (int b = 0; b < kBandCount; ++b) {
            const BandDetector d = e->band(b);
            EXPECT_FLOAT_EQ(d.attackAmount, c.attackAmount) << "macro " << c.macro;
            EXPECT_FLOAT_EQ(d.sustainAmount, c.sustainAmount) << "macro " << c.macro;
        }
    }
}

// ---------------------------------------------------------------- gain computer

namespace {

// The gain computer's target for one set of envelopes (fast, slow and
// sustain envelope, the slow one below the fast one: rising), on a vector
// path: the value the smoothed gain heads for.
float gainTarget(VectorPath path, float attack, float sustain, float fast, float slow, float sustainEnv)
{
    // Eight floats fill one AVX register or two SSE ones, and 32 bytes is the alignment of an AVX
    // register.
    alignas(32) float f[8], sl[8], su[8], at[kAmountTableSize], st[kAmountTableSize], out[8];
    alignas(32) int32_t mask[8];
    // Both amount tables hold one value throughout, so the result does not depend on which entry
    // the kernel looks up.
    for (uint32_t i = 0; i < kAmountTableSize; ++i) {
        at[i] = attack * 0.01f;
        st[i] = sustain * 0.01f;
    }
    for (int i = 0; i < 8; ++i) {
        f[i] = fast;
        sl[i] = slow;
        su[i] = sustainEnv;
        // A vector mask: -1 has all bits set and marks the lane as rising, 0 marks it as not
        // rising. Cases with equal fast and slow envelopes are therefore not rising.
        mask[i] = fast > slow ? -1 : 0;
    }
    bandKernels(path).shapingTargets(f, sl, mask, su, at, st, true, true, true, 8, out);
    // All lanes got the same input, so they must agree to the bit; after that the first one can
    // stand for the rest.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(out[i], out[0]);
    return out[0];
}

float fromDb(float db) { return std::pow(10.0f, db / 20.0f); }

} // namespace

// The attack part is 0.7 dB per dB of fast over slow, times the amount: 20 dB gives 14, and 30 dB
// would give 21 but stops at 15. The sustain part is 1 dB per dB of sustain over fast: 10 dB at 50
// % gives 5. The parts are limited singly and then added, so the last case reaches 14 + 3 = 17,
// above the attack limit.
TEST(GainComputer, AttackAndSustainGains)
{
    struct Case {
        float attack, sustain;
        float fastDb, slowDb, sustainDb;
        float expected;
    };
    // Asks for both paths by name, so the two kernels are held to the same numbers and not just
    // the one bestVectorPath would choose.
    for (const VectorPath path : { VectorPath::Sse2, VectorPath::Avx2 }) {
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
            const float g = gainTarget(path, c.attack, c.sustain, fromDb(c.fastDb), fromDb(c.slowDb), fromDb(c.sustainDb));
            EXPECT_NEAR(g, c.expected, 2e-3f) << "attack " << c.attack << " sustain " << c.sustain;
        }
    }
}

// The weight follows the sustain envelope's level. The cases fit a ramp from 0 at -78 dBFS to 1 at
// -60 dBFS, which puts -69 halfway.
TEST(GainComputer, QuietSignalsFadeOutTheShaping)
{
    struct Case {
        float sustainDb, weight;
    };
    for (const Case c : { Case { -90.0f, 0.0f }, Case { -78.5f, 0.0f }, Case { -69.0f, 0.5f },
             Case { -60.0f, 1.0f }, Case { -20.0f, 1.0f } }) {
        // Fast 1.0 over slow 0.1 is a rise of 20 dB, hence the full 14 dB of boost. With sustain
        // at 0 the sustain envelope enters through the weight alone, so at -69 dBFS the target is
        // 7 dB.
        const float g = gainTarget(bestVectorPath(), 100.0f, 0.0f, 1.0f, 0.1f, fromDb(c.sustainDb));
        EXPECT_NEAR(g, 14.0f * c.weight, 1e-2f) << c.sustainDb << " dBFS";
    }
}

TEST(GainComputer, LimitsReachedThroughTheMeters)
{
    // Hard steps from silence with every band at full amounts: the attack
    // boost stops at +15 dB and the cut never passes -24 dB; a hit with a long tail
    // lets the sustain gain reach +12 dB and -30 dB.
    struct Case {
        // The bounds lo and hi apply to the signed gain of greatest size, so for a cut both are
        // negative.
        float attack, sustain, lo, hi;
    };
    for (const Case c : { Case { 100.0f, 0.0f, 14.0f, 15.0f }, Case { -100.0f, 0.0f, -24.0f, -18.0f },
             Case { 0.0f, 100.0f, 11.9f, 12.0f }, Case { 0.0f, -100.0f, -30.0f, -29.9f } }) {
        auto e = std::make_unique<ShaperEngine>();
        e->setParameter(kParamMidAttack, c.attack);
        e->setParameter(kParamMidSustain, c.sustain);
        e->setParameter(kParamMidShape, kShapeSnap);
        // A long sustain release holds that envelope up while Snap's fast one falls with the tail,
        // which opens the wide gap the sustain limits need.
        e->setParameter(kParamMidLength, 2000.0f);
        e->prepare(48000.0);
        run(*e, Stereo(4800));
        Stereo hit(48000);
        for (size_t i = 0; i < hit.size(); ++i) {
            // Full level for 50 ms, then a decay with a time constant of 25 ms, or about 35 dB
            // every 100 ms.
            const double env = i < 2400 ? 1.0 : std::exp(-static_cast<double>(i - 2400) / 1200.0);
            hit.l[i] = hit.r[i] = static_cast<float>(0.9 * env * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(i) / 48000.0));
        }
        float most = 0.0f;
        // The meter is read after each short block, because by the end of the hit the attack gain
        // has long gone back. The last block is shorter: 48000 is 187 blocks of 256 and 128 frames
        // more.
        for (size_t o = 0; o < hit.size(); o += 256) {
            Stereo part(std::min<size_t>(256, hit.size() - o));
            std::copy(hit.l.begin() + static_cast<long>(o), hit.l.begin() + static_cast<long>(o + part.size()), part.l.begin());
            part.r = part.l;
            run(*e, part);
            const float g = e->gainChangeDb(1);
            // Compares sizes but keeps the sign, so a cut is not mistaken for a boost.
            if (std::fabs(g) > std::fabs(most))
                most = g;
        }
        EXPECT_GE(most, c.lo) << "attack " << c.attack << " sustain " << c.sustain;
        EXPECT_LE(most, c.hi) << "attack " << c.attack << " sustain " << c.sustain;
    }
}

// A one-pole glide only comes ever closer to its target, so an exact 0 needs the snap. The burst
// ends after 2000 frames, which leaves nearly a second of silence to settle in.
TEST(GainComputer, SettlesOnExactlyZeroDecibels)
{
    auto e = makeEngine();
    e->setParameter(kParamMidAttack, 100.0f);
    Stereo burst(48000);
    for (size_t i = 0; i < 2000; ++i)
        burst.l[i] = burst.r[i] = static_cast<float>(0.9 * std::sin(0.2 * static_cast<double>(i)));
    run(*e, burst);
    EXPECT_EQ(e->band(1).gainDb, 0.0f);
    // A call of one frame makes the meter cover a settled frame only, with nothing of the burst in
    // it.
    run(*e, Stereo(1), 1);
    EXPECT_EQ(e->gainChangeDb(1), 0.0f);
}

namespace {

// A band bank with the high band's settings of the default engine at 48 kHz
// in every lane, fed the same samples in every lane, one frame a call.
struct OneBand {
    BandBank bank;
    explicit OneBand(uint32_t shape, float lowEdge)
    {
        // Identical lanes let the tests read lane 0 and take it for the whole bank.
        for (int lane = 0; lane < kBankLanes; ++lane) {
            bank.setTimings(lane, shape, 6.0f, 200.0f, lowEdge, 48000.0);
            bank.setAmounts(lane, 0.2f, 0.0f);
        }
        bank.setSmoothing(onePoleCoef(30.0f, 48000.0));
        bank.jumpToTargets();
    }
    void step(float l, float r)
    {
        // Only frame 0 is filled, matching the frame count of 1 passed to the bank. The wet sum
        // and the two lane outputs are thrown away, as the tests look at the detector state
        // through values().
        BandFrames in;
        in.left[0] = lanes::splat(l);
        in.right[0] = lanes::splat(r);
        float wet[kWetFactorFloats] = {};
        lanes::Lanes lo = {}, hi = {};
        bank.step(in, 1, onePoleCoef(800.0f, 48000.0), onePoleCoef(300.0f, 48000.0), bandKernels(bestVectorPath()), wet, nullptr, lo, hi);
    }
};

} // namespace

// With windows of 7 frames the impulse falls in frames 0 to 6, is carried as the held maximum
// through the next window, and is dropped when that one closes in frame 13. It is thus seen from
// frame 3 to 12. Its level is 0.6, the larger magnitude of the two channels.
TEST(PeakHold, HoldsAnImpulseToTheEndOfTheFollowingWindow)
{
    OneBand band(kShapePunch, 4000.0f);
    const int32_t len = band.bank.values(0).windowLength; // 7 frames at 48 kHz
    ASSERT_EQ(len, 7);
    // The impulse lands in frame 3 of the first window.
    for (int32_t i = 0; i < 3 * len; ++i) {
        band.step(i == 3 ? 0.6f : 0.0f, i == 3 ? -0.2f : 0.0f);
        const BandDetector d = band.bank.values(0);
        // The larger of the last finished window's maximum and the running one: the first carries
        // old peaks, the second lets a new peak count at once.
        const float wp = std::max(d.heldMax, d.windowMax);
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
    // The channels are opposite in sign, so a detector that summed them first would read 0;
    // averaging their squares gives 0.25. The run of 4800 frames is 50 time constants of 2 ms,
    // ample to settle.
    OneBand smooth(kShapeSmooth, 150.0f);
    for (int i = 0; i < 4800; ++i)
        smooth.step(0.5f, -0.5f);
    EXPECT_NEAR(smooth.bank.values(0).meanSquare, 0.25f, 1e-5f);
    // The factor 2 puts RMS on the scale of a sine's peak: a sine of peak A has a mean square of A
    // * A / 2, and the root of twice that is A.
    EXPECT_NEAR(smooth.bank.values(0).fastEnv, std::sqrt(2.0f * 0.25f), 1e-4f);

    OneBand punch(kShapePunch, 150.0f); // stereo peak, meanSquare untouched
    // The window is 192 frames here, so 400 frames close two of them and the held maximum has been
    // filled.
    for (int i = 0; i < 400; ++i)
        punch.step(0.3f, -0.5f);
    EXPECT_EQ(punch.bank.values(0).meanSquare, 0.0f);
    EXPECT_EQ(punch.bank.values(0).heldMax, 0.5f);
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

// The lengths are frames at 48 kHz: 14400 is 300 ms and 240 is 5 ms. A nonzero fadeMs ramps the
// tone in linearly, 48 frames per millisecond.
Shaped shapeBurst(float attack, float sustain, float macro = 0.0f, double fadeMs = 0.0)
{
    const size_t start = 14400, onset = 240, n = start + 24000;
    Stereo in(n);
    for (size_t i = start; i < n; ++i) {
        const double t = static_cast<double>(i - start);
        const double fade = fadeMs > 0.0 ? std::min(1.0, t / (fadeMs * 48.0)) : 1.0;
        in.l[i] = in.r[i] = static_cast<float>(0.5 * fade * std::sin(2.0 * kPi * 1000.0 * t / 48000.0));
    }

    // The reference goes through the same engine and crossover, so the filters' own effect on
    // level cancels in the ratio and only the shaping is left.
    auto measure = [&](bool shaped) {
        auto e = std::make_unique<ShaperEngine>();
        setNoShaping(*e);
        e->setParameter(kParamKelvane, macro);
        if (shaped) {
            e->setParameter(kParamMidAttack, attack);
            e->setParameter(kParamMidSustain, sustain);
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

// On a held tone the slow envelope catches up with the fast one, their gap closes and the attack
// gain returns to 0 dB. That is why the tail must match the reference while the onset moves by
// over 3 dB.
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
        e->setParameter(kParamMidSustain, sustain);
        // One second of release against a 50 ms decay keeps the sustain envelope well above the
        // fast one throughout the measured stretch.
        e->setParameter(kParamMidLength, 1000.0f);
        e->prepare(48000.0);
        const Stereo out = run(*e, in);
        // Measures from 100 to 200 ms, where the input has fallen by about 17 to 35 dB and the gap
        // between the envelopes is wide.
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
    // Exact, because a macro of -100 makes the amounts 0: the run then equals the reference sample
    // for sample and the ratio is 1.
    EXPECT_EQ(off.onsetDb, 0.0);
    // +100 on Attack 40 equals Attack 80 at macro 0.
    const Shaped eighty = shapeBurst(80.0f, 0.0f);
    EXPECT_NEAR(doubled.onsetDb, eighty.onsetDb, 1e-6);
}

// ---------------------------------------------------------------- auto gain, level, bypass

TEST(AutoGain, MakeupTargetsCompensateWithinTwelveDecibels)
{
    // Band power before and after the shaping gain: +6 dB of shaping gives
    // -6 dB of makeup, and beyond 12 dB either way the makeup stops at 12.
    struct Case {
        float shapingDb, makeupDb;
    };
    for (const VectorPath path : { VectorPath::Sse2, VectorPath::Avx2 }) {
        for (const Case c : { Case { 6.0f, -6.0f }, Case { -6.0f, 6.0f }, Case { 0.0f, 0.0f },
                 Case { 11.5f, -11.5f }, Case { 20.0f, -12.0f }, Case { -20.0f, 12.0f } }) {
            alignas(32) float in[8], out[8], made[8];
            for (int i = 0; i < 8; ++i) {
                in[i] = 0.09f;
                // Divided by 10 and not 20, since these are powers: +6 dB is a factor of about
                // 3.98.
                out[i] = 0.09f * std::pow(10.0f, c.shapingDb / 10.0f);
            }
            bandKernels(path).makeupTargets(in, out, 8, made);
            EXPECT_NEAR(made[0], c.makeupDb, 2e-3f) << c.shapingDb;
        }
    }
}

namespace {

// One burst of 300 frames every 4800, or 100 ms at 48 kHz. A step of 0.13 radians a frame is about
// 993 Hz, inside the mid band, and the gaps let the envelopes fall so that each burst is a fresh
// onset.
Stereo clicks(size_t n)
{
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t k = i % 4800;
        s.l[i] = s.r[i] = k < 300 ? static_cast<float>(0.8 * std::sin(0.13 * static_cast<double>(k))) : 0.0f;
    }
    return s;
}

} // namespace

TEST(AutoGain, ShapedBandGetsMakeupThatSilenceKeeps)
{
    auto e = makeEngine();
    e->setParameter(kParamMidAttack, 100.0f);
    run(*e, clicks(48000 * 2));
    const float made = e->band(1).makeupDb;
    EXPECT_LT(made, -0.3f); // boosted onsets: the makeup turns the band down
    // Silence: the power estimates fall below what can be measured, and the
    // makeup then holds.
    run(*e, Stereo(48000 * 20));
    // Read only after the long silence, not compared with the earlier value: the makeup may still
    // move while the power estimates die away. From here on it must not change by a single bit.
    const float held = e->band(1).makeupDb;
    run(*e, Stereo(48000 * 2));
    EXPECT_EQ(e->band(1).makeupDb, held);
    // Rules out the other way of standing still, a makeup that has drifted back to 0.
    EXPECT_NE(held, 0.0f);
}

// Tracking on while switched off means that switching on again finds a makeup that fits the
// signal. Exact equality also shows that the tracked value does not depend on the share being
// applied.
TEST(AutoGain, SwitchingOffRemovesTheMakeupButKeepsTracking)
{
    auto on = makeEngine();
    auto off = makeEngine();
    for (ShaperEngine* e : { on.get(), off.get() })
        e->setParameter(kParamMidAttack, 100.0f);
    off->setParameter(kParamAutogain, 0.0f);
    run(*on, clicks(48000 * 2));
    run(*off, clicks(48000 * 2));
    // The makeup is tracked either way; only its share differs.
    EXPECT_EQ(off->band(1).makeupDb, on->band(1).makeupDb);
    EXPECT_EQ(off->band(1).autoGain, 0.0f);
    EXPECT_EQ(on->band(1).autoGain, 1.0f);
}

TEST(BandLevel, LevelMuteSoloAndBypassThroughTheWetSum)
{
    // A held 1 kHz tone in the mid band, nothing shaped but with a mid
    // attack to show that bypass removes the shaping: the output level
    // against the unchanged band.
    struct Case {
        const char* what;
        uint32_t index;
        float value;
        double gainDb; // -200: silent
    };
    const Stereo in = sine(24000, 1000.0, 0.5);
    auto level = [&](uint32_t index, float value) {
        auto e = std::make_unique<ShaperEngine>();
        setNoShaping(*e);
        // Full attack is set in the reference too, so the bypass case has shaping to remove while
        // the steady part measured stays comparable.
        e->setParameter(kParamMidAttack, 100.0f);
        e->setParameter(index, value);
        e->prepare(48000.0);
        const Stereo out = run(*e, in);
        // Skips the first 250 ms, which hold the onset and its attack boost, and measures the held
        // tone.
        return rms(out.l, 12000);
    };
    const double ref = level(kParamMidLevel, 0.0f);
    for (const Case c : {
             Case { "level", kParamMidLevel, -6.0f, -6.0 },
             Case { "mute at 0.5", kParamMidMute, 0.5f, -200.0 },
             Case { "mute below 0.5", kParamMidMute, 0.49f, 0.0 },
             Case { "other band soloed", kParamLoSolo, 1.0f, -200.0 },
             Case { "own solo", kParamMidSolo, 1.0f, 0.0 },
             Case { "bypass", kParamMidBypass, 1.0f, 0.0 } }) {
        const double v = level(c.index, c.value);
        // Silence has no useful figure in dB, so the -200 cases ask for less than 1 % of the
        // reference, or -40 dB.
        if (c.gainDb < -100.0)
            EXPECT_LT(v, ref * 0.01) << c.what; // only the neighbours' skirts
        else
            EXPECT_NEAR(toDb(v / ref), c.gainDb, 0.1) << c.what;
    }
}
