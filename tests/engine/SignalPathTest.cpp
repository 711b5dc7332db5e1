// The engine's signal path: preparation, the crossover (its all-pass sum and
// its limits), the control steps, mix and output gain, solo and mute through
// the mix, buffers, call sizes and the analyzer rings.
#include "EngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// Magnitude of the engine's impulse response in dB, per FFT bin.
std::vector<double> magnitudeDb(ShaperEngine& e, size_t n)
{
    Stereo impulse(n);
    // A unit impulse has the same level, 0 dB, in every bin, so the spectrum of the response reads
    // directly as the engine's gain. The response has to die away within n samples, or its cut-off
    // tail would show as ripple.
    impulse.l[0] = impulse.r[0] = 1.0f;
    const Stereo out = run(e, impulse);
    std::vector<std::complex<double>> spectrum(n);
    for (size_t i = 0; i < n; ++i)
        spectrum[i] = out.l[i];
    fft(spectrum);
    // The output is real, so the upper half of the spectrum mirrors the lower one. Entry k of the
    // result stands for k * rate / n Hz.
    std::vector<double> db(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        db[k] = toDb(std::abs(spectrum[k]));
    return db;
}

} // namespace

// ---------------------------------------------------------------- prepare

struct RateCase {
    double given;
    // The rate the engine must report after it was handed the given one.
    double used;
};

class PrepareRate : public ::testing::TestWithParam<RateCase> {};

// The rate is read back in two places, because the analyzer block carries its own atomic copy and
// the two must agree.
TEST_P(PrepareRate, FallsBackToDefaultRateOnlyForMissingOrTinyRates)
{
    auto e = makeEngine(GetParam().given);
    EXPECT_EQ(e->sampleRate(), GetParam().used);
    EXPECT_EQ(e->analyzer().sampleRate.load(), GetParam().used);
}

// 1000.0 and 1000.5 straddle the limit: the first falls back to 48000, the second is kept. NaN
// needs its own case because it compares false with everything, so a plain "too small" test would
// let it through, and infinity would pass any lower bound.
INSTANTIATE_TEST_SUITE_P(Rates, PrepareRate, ::testing::Values(
    RateCase { 0.0, 48000.0 },
    RateCase { -1.0, 48000.0 },
    RateCase { 1000.0, 48000.0 },
    RateCase { std::numeric_limits<double>::quiet_NaN(), 48000.0 },
    RateCase { std::numeric_limits<double>::infinity(), 48000.0 },
    RateCase { 1000.5, 1000.5 },
    RateCase { 44100.0, 44100.0 },
    RateCase { 192000.0, 192000.0 }));

TEST(Prepare, JumpsSmoothersToTheirTargetsAndClearsState)
{
    auto e = makeEngine();
    e->setParameter(kParamOutput, -6.0f);
    e->setParameter(kParamMix, 40.0f);
    e->setParameter(kParamClip, 1.0f);
    e->setParameter(kParamMidBypass, 1.0f);
    e->setParameter(kParamHiMute, 1.0f);
    e->setParameter(kParamAutogain, 0.0f);
    e->setParameter(kParamXlow, 300.0f);
    // 4096 frames are 128 control steps of 32 frames. With a 30 ms glide, which is 45 steps, about
    // exp(-128/45) = 6 % of the crossover's way is still to go, so the exact match below can come
    // only from the jump in prepare.
    run(*e, sine(4096, 1000.0, 0.5));
    e->prepare(48000.0);

    const ShaperEngine::Smoothing s = e->smoothing();
    EXPECT_EQ(s.outGain, dbToGain(-6.0f));
    // The product is formed in float, as 0.01f * 40.0f need not have the same bits as 0.4f and the
    // comparison is exact.
    EXPECT_EQ(s.wetAmount, 0.01f * 40.0f);
    EXPECT_EQ(s.clipAmount, 1.0f);
    EXPECT_EQ(s.lnXlow, std::log(300.0f));
    // This test leaves the upper crossover alone, so its target stays at 4000 Hz.
    EXPECT_EQ(s.lnXhigh, std::log(4000.0f));
    EXPECT_EQ(e->band(1).bandOn, 0.0f);
    EXPECT_EQ(e->band(2).level, 0.0f);
    EXPECT_EQ(e->band(0).autoGain, 0.0f);
    for (int b = 0; b < kBandCount; ++b) {
        const BandDetector d = e->band(b);
        EXPECT_EQ(d.fastEnv, 0.0f);
        EXPECT_EQ(d.sustainEnv, 0.0f);
        EXPECT_EQ(d.windowCount, 0);
        EXPECT_EQ(d.makeupDb, 0.0f);
    }
    EXPECT_EQ(e->inPeak(0), 0.0f);
    EXPECT_EQ(e->outPeak(1), 0.0f);

    // The sound restarts: the same as a new engine with these settings, bit
    // for bit (filters and detectors from silence).
    auto fresh = std::make_unique<ShaperEngine>();
    // Copying all input parameters, not just those set above, leaves the two engines with nothing
    // to differ in but their history.
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        fresh->setParameter(i, e->parameter(i));
    fresh->prepare(48000.0);
    const Stereo in = sine(2048, 700.0, 0.6);
    EXPECT_EQ(run(*e, in).l, run(*fresh, in).l);
}

TEST(Prepare, KeepsParametersRingsAndWriteCount)
{
    auto e = makeEngine();
    e->setParameter(kParamLoAttack, 77.0f);
    run(*e, sine(1000, 440.0, 0.5));
    const uint32_t count = e->analyzer().writeCount.load();
    // Slot 500 lies within the 1000 frames just written, so it holds recorded input and not the
    // ring's initial content.
    const float sample = e->analyzer().in[500];
    // The new rate differs from the old one, so the test sees the stored rate change while the
    // audio recorded at the old rate stays in its slots.
    e->prepare(96000.0);
    EXPECT_EQ(e->parameter(kParamLoAttack), 77.0f);
    EXPECT_EQ(e->analyzer().writeCount.load(), count);
    EXPECT_EQ(e->analyzer().in[500], sample);
    EXPECT_EQ(e->analyzer().sampleRate.load(), 96000.0);
}

// ---------------------------------------------------------------- crossover

struct FlatCase {
    double rate;
    float xlow, xhigh;
    bool autoGain;
    // Largest deviation from 0 dB allowed between 20 Hz and 20 kHz.
    double toleranceDb;
};

class FlatResponse : public ::testing::TestWithParam<FlatCase> {};

// With nothing shaped the three bands sum to two all-passes: the output's
// magnitude spectrum is the input's.
TEST_P(FlatResponse, UnshapedBandsSumToFlatMagnitude)
{
    const FlatCase c = GetParam();
    ShaperEngine* e = nullptr;
    auto owner = std::make_unique<ShaperEngine>();
    e = owner.get();
    setNoShaping(*e);
    e->setParameter(kParamAutogain, c.autoGain ? 1.0f : 0.0f);
    e->setParameter(kParamXlow, c.xlow);
    e->setParameter(kParamXhigh, c.xhigh);
    // All settings come before prepare, which jumps the smoothers to them. A glide during the
    // impulse would make the filters vary with time, and the spectrum would no longer describe one
    // fixed response.
    e->prepare(c.rate);

    // At 48 kHz this gives bins 0.73 Hz apart, fine enough around a 30 Hz crossover, and about 1.4
    // s for the response to decay.
    const size_t n = 65536;
    const std::vector<double> db = magnitudeDb(*e, n);
    double worst = 0.0, worstF = 0.0;
    for (size_t k = 1; k < n / 2; ++k) {
        const double f = static_cast<double>(k) * c.rate / static_cast<double>(n);
        if (f >= 20.0 && f <= 20000.0 && std::fabs(db[k]) > worst) {
            worst = std::fabs(db[k]);
            worstF = f;
        }
    }
    // The worst bin is collected first and checked once, so a failure names the largest deviation
    // and its frequency instead of the first bin out of range.
    EXPECT_LT(worst, c.toleranceDb) << "largest deviation " << worst << " dB at " << worstF << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Crossovers, FlatResponse, ::testing::Values(
    FlatCase { 48000.0, 150.0f, 4000.0f, false, 0.01 },
    FlatCase { 48000.0, 150.0f, 4000.0f, true, 0.01 },
    FlatCase { 48000.0, 800.0f, 12000.0f, false, 0.01 },
    FlatCase { 44100.0, 150.0f, 4000.0f, false, 0.01 },
    FlatCase { 96000.0, 400.0f, 8000.0f, true, 0.01 },
    // At the lowest crossover the sections' poles sit so close to z = 1
    // that the 32-bit state arithmetic's rounding shows near 30 Hz (the
    // 32-bit coefficients alone account for less than 0.001 dB).
    FlatCase { 48000.0, 30.0f, 1000.0f, false, 0.02 }));

TEST(Crossover, MacroAtMinusHundredIsFlatWhateverTheBandSettings)
{
    auto e = std::make_unique<ShaperEngine>();
    e->setParameter(kParamKelvane, -100.0f);
    // The bands get opposite extremes, full attack and least sustain, so any shaping that survives
    // a macro of -100 would bend the spectrum.
    for (int b = 0; b < kBandCount; ++b) {
        e->setParameter(bandParamIndex(b, kBandAttack), 100.0f);
        e->setParameter(bandParamIndex(b, kBandSustain), -100.0f);
    }
    e->prepare(48000.0);
    const std::vector<double> db = magnitudeDb(*e, 65536);
    // Bins are 48000 / 65536 = 0.732 Hz apart: bin 28 lies at 20.5 Hz and bin 27306, the last one
    // checked, at 19999.5 Hz.
    for (size_t k = 28; k < 27307; ++k) // 20 Hz to 20 kHz
        ASSERT_LT(std::fabs(db[k]), 0.01) << "bin " << k;
}

TEST(Crossover, BandsAreSplitAtTheCrossoverFrequencies)
{
    // Muting two bands leaves the third: a tone well inside it passes, a
    // tone well outside it is gone.
    struct Case {
        int keep;
        double inside, outside;
    };
    // The crossovers stand at 150 and 4000 Hz. The outside tones lie well past them: 2000 Hz is
    // 3.7 octaves above the lower one, 15000 Hz is 1.9 octaves above the upper one, and 300 Hz is
    // 3.7 octaves below it.
    for (const Case c : { Case { 0, 40.0, 2000.0 }, Case { 1, 1000.0, 15000.0 }, Case { 2, 12000.0, 300.0 } }) {
        for (const double f : { c.inside, c.outside }) {
            // A new engine for each tone keeps the filter state left by one tone out of the next
            // measurement.
            auto e = std::make_unique<ShaperEngine>();
            setNoShaping(*e);
            for (int b = 0; b < kBandCount; ++b)
                e->setParameter(bandParamIndex(b, kBandMute), b == c.keep ? 0.0f : 1.0f);
            e->prepare(48000.0);
            const Stereo out = run(*e, sine(48000, f, 0.5));
            // A sine of amplitude 0.5 has an rms of 0.5 / sqrt(2), so the quotient is the gain
            // from input to output.
            const double gain = rms(out.l, 24000) / (0.5 / std::sqrt(2.0));
            if (f == c.inside)
                EXPECT_NEAR(toDb(gain), 0.0, 0.3) << "band " << c.keep << " at " << f << " Hz";
            else
                EXPECT_LT(toDb(gain), -30.0) << "band " << c.keep << " at " << f << " Hz";
        }
    }
}

struct LimitCase {
    double rate;
    float xlow, xhigh;
    double fl, fh; // frequencies in force
};

class NyquistLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(NyquistLimit, CrossoversStopBelowNyquist)
{
    const LimitCase c = GetParam();
    auto e = std::make_unique<ShaperEngine>();
    e->setParameter(kParamXlow, c.xlow);
    e->setParameter(kParamXhigh, c.xhigh);
    e->prepare(c.rate);
    // Glide to the targets, then check the sections in force.
    const Stereo out = run(*e, sine(static_cast<size_t>(c.rate), 0.1 * c.rate, 0.5, c.rate));
    EXPECT_NEAR(e->smoothing().lowCrossoverHz, c.fl, 2e-5 * c.fl);
    EXPECT_NEAR(e->smoothing().highCrossoverHz, c.fh, 2e-5 * c.fh);
    // The input peaks at 0.5, so a section that became unstable close to Nyquist would show by
    // growing past 2.0 or leaving the finite range.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE(std::isfinite(out.l[i]) && std::fabs(out.l[i]) < 2.0f);
}

// The expected values follow a cap of 0.45 times the rate on the upper crossover and half that on
// the lower. At 27000 Hz the cap is 12150, so 12000 stands; at 26000 Hz it is 11700 and takes
// over. At 3000 Hz both are capped, to 1350 and 675.
INSTANTIATE_TEST_SUITE_P(Rates, NyquistLimit, ::testing::Values(
    LimitCase { 48000.0, 150.0f, 12000.0f, 150.0, 12000.0 },
    LimitCase { 27000.0, 150.0f, 12000.0f, 150.0, 12000.0 },
    LimitCase { 26000.0, 150.0f, 12000.0f, 150.0, 11700.0 },
    LimitCase { 20000.0, 800.0f, 12000.0f, 800.0, 9000.0 },
    LimitCase { 3000.0, 800.0f, 12000.0f, 675.0, 1350.0 },
    LimitCase { 1500.0, 800.0f, 1000.0f, 337.5, 675.0 }));

TEST(ControlSteps, OnePerStartedChunkOfThirtyTwoFrames)
{
    struct Case {
        uint32_t frames;
        int steps;
    };
    // A started chunk costs a full step: 33 frames make one chunk of 32 and one of a single frame,
    // so two steps, while 256 frames make exactly 8.
    for (const Case c : { Case { 1, 1 }, Case { 32, 1 }, Case { 33, 2 }, Case { 64, 2 }, Case { 256, 8 } }) {
        auto e = makeEngine();
        e->setParameter(kParamXlow, 600.0f);
        const float target = std::log(600.0f);
        // 30 ms, one step per 32 frames.
        const float coef = onePoleCoef(30.0f, 48000.0 / 32.0);
        float expected = e->smoothing().lnXlow;
        // The recurrence is worked in float and in this order of operations, because the result is
        // compared with the engine's bit for bit.
        for (int s = 0; s < c.steps; ++s)
            expected = (expected - target) * coef + target;
        Stereo in(c.frames);
        // The block size of 512 exceeds every case, so each case goes in as one call and its
        // length alone decides the number of steps.
        run(*e, in, 512);
        EXPECT_EQ(e->smoothing().lnXlow, expected) << c.frames << " frames";
    }
}

TEST(ControlSteps, CrossoverGlidesLogarithmicallyInThirtyMilliseconds)
{
    auto e = makeEngine();
    e->setParameter(kParamXlow, 600.0f);
    // 30 ms at 48 kHz is 45 control steps: 1 - 1/e of the way in log terms.
    run(*e, Stereo(45 * 32), 32);
    // The fraction is taken between logarithms: 63.2 % of the way from 150 to 600 Hz is 150 *
    // 4^0.632, about 360 Hz, where a linear glide would have reached 434 Hz.
    const double done = (e->smoothing().lnXlow - std::log(150.0)) / (std::log(600.0) - std::log(150.0));
    EXPECT_NEAR(done, 1.0 - std::exp(-1.0), 2e-3);
}

// ---------------------------------------------------------------- mix

TEST(Mix, OutputGainActsOnTheWetSideOnly)
{
    auto a = std::make_unique<ShaperEngine>();
    auto b = std::make_unique<ShaperEngine>();
    a->setParameter(kParamMix, 0.0f);
    b->setParameter(kParamMix, 0.0f);
    b->setParameter(kParamOutput, 12.0f);
    a->prepare(48000.0);
    b->prepare(48000.0);
    // +12 dB is a factor of 3.98, which takes this tone from 0.25 to 0.995, still below full
    // scale.
    const Stereo in = sine(9600, 1000.0, 0.25);
    const Stereo oa = run(*a, in);
    const Stereo ob = run(*b, in);
    // At 0 % mix the gain must leave no trace at all, hence the exact comparison of samples.
    EXPECT_EQ(oa.l, ob.l);

    // At full mix, +12 dB output gain with nothing shaped scales the output.
    auto c = std::make_unique<ShaperEngine>();
    setNoShaping(*c);
    c->setParameter(kParamOutput, 12.0f);
    c->prepare(48000.0);
    const Stereo oc = run(*c, in);
    // The output at 0 % mix serves as the dry reference level here.
    EXPECT_NEAR(toDb(rms(oc.l, 4800) / rms(oa.l, 4800)), 12.0, 0.01);
}

TEST(Mix, SmoothersReachTheirTargetsExactly)
{
    // A plain 32-bit one-pole step stalls short of its target; a full mix
    // would keep a trace of the dry signal and the output gain would stay
    // off by a few ulps.
    auto e = makeEngine();
    e->setParameter(kParamMix, 50.0f);
    e->setParameter(kParamOutput, -24.0f);
    // Preparing at 50 % and -24 dB puts the smoothers a known distance from the targets set next,
    // which they then have to reach by gliding.
    e->prepare(48000.0);
    run(*e, sine(4800, 500.0, 0.5));
    e->setParameter(kParamMix, 100.0f);
    e->setParameter(kParamOutput, 7.5f);
    e->setParameter(kParamClip, 1.0f);
    run(*e, sine(48000, 500.0, 0.5));
    EXPECT_EQ(e->smoothing().wetAmount, 1.0f);
    EXPECT_EQ(e->smoothing().outGain, dbToGain(7.5f));
    EXPECT_EQ(e->smoothing().clipAmount, 1.0f);
    // The way down is checked separately: a plain decay toward zero only shrinks by a factor at
    // each step, so landing on exactly 0 is not a matter of course.
    e->setParameter(kParamMix, 0.0f);
    e->setParameter(kParamClip, 0.0f);
    run(*e, sine(48000, 500.0, 0.5));
    EXPECT_EQ(e->smoothing().wetAmount, 0.0f);
    EXPECT_EQ(e->smoothing().clipAmount, 0.0f);
}

TEST(Mix, FullMixAfterAChangeLeavesNoDryTrace)
{
    // Mute every band: at 100 % the output must be silent, not the dry
    // signal some 90 dB down.
    auto e = makeEngine();
    for (int b = 0; b < kBandCount; ++b)
        e->setParameter(bandParamIndex(b, kBandMute), 1.0f);
    // Starting from a fully dry mix makes the change as large as it can be, so any remainder of
    // the dry signal would be at its strongest.
    e->setParameter(kParamMix, 0.0f);
    e->prepare(48000.0);
    run(*e, sine(4800, 1000.0, 1.0));
    e->setParameter(kParamMix, 100.0f);
    const Stereo out = run(*e, sine(96000, 1000.0, 1.0));
    // The first 48000 samples are left for the mix to glide; from there on every sample has to be
    // exactly zero.
    EXPECT_EQ(peak(out.l, 48000), 0.0f);
}

TEST(Mix, SoloForcesFullWet)
{
    auto e = makeEngine();
    setNoShaping(*e);
    e->setParameter(kParamMix, 0.0f);
    e->setParameter(kParamLoSolo, 1.0f);
    e->prepare(48000.0);
    EXPECT_TRUE(e->smoothing().anySolo);
    const Stereo high = run(*e, sine(48000, 2000.0, 0.5));
    EXPECT_EQ(e->smoothing().wetAmount, 1.0f);
    // The 2000 Hz tone belongs to a band that is not soloed. If the 0 % mix were still in force,
    // it would come through dry at full level.
    EXPECT_LT(toDb(rms(high.l, 24000) / (0.5 / std::sqrt(2.0))), -40.0);
    // The 40 Hz tone lies in the soloed band and shows that the forced wet signal carries that
    // band and is not just silence.
    const Stereo low = run(*e, sine(48000, 40.0, 0.5));
    EXPECT_NEAR(toDb(rms(low.l, 24000) / (0.5 / std::sqrt(2.0))), 0.0, 0.3);
}

TEST(Mix, MutedBandAtHalfMixIsHeardSixDecibelsDown)
{
    auto e = std::make_unique<ShaperEngine>();
    setNoShaping(*e);
    e->setParameter(kParamMix, 50.0f);
    e->setParameter(kParamMidMute, 1.0f);
    e->prepare(48000.0);
    const Stereo out = run(*e, sine(48000, 1000.0, 0.5));
    // At 1000 Hz the muted middle band leaves next to nothing on the wet side, so the dry half
    // remains: 20 * log10(0.5) = -6.02 dB. The tolerance covers what the neighbouring bands still
    // pass at that frequency.
    EXPECT_NEAR(toDb(rms(out.l, 24000) / (0.5 / std::sqrt(2.0))), -6.02, 0.1);
}

// ---------------------------------------------------------------- buffers and calls

TEST(Buffers, InPlaceEqualsSeparateBuffers)
{
    auto a = makeEngine();
    auto b = makeEngine();
    Stereo in(12000);
    for (size_t i = 0; i < in.size(); ++i) {
        // The left channel jumps between 0.05 and 0.9 every 3000 samples to keep the detectors
        // busy. The right one has another frequency and level, so swapped channels would show.
        in.l[i] = static_cast<float>(std::sin(0.031 * static_cast<double>(i)) * ((i / 3000) % 2 ? 0.9 : 0.05));
        in.r[i] = static_cast<float>(std::cos(0.17 * static_cast<double>(i)) * 0.3);
    }
    const Stereo separate = run(*a, in, 200);
    Stereo inplace = in;
    // The call size must equal the 200 frames given to run above, because control steps restart
    // with each call: 200 frames are six chunks of 32 and one of 8.
    for (size_t o = 0; o < in.size(); o += 200) {
        float* const p[2] = { inplace.l.data() + o, inplace.r.data() + o };
        // Input and output share their memory, so the engine must take what it needs of a frame's
        // input, for the dry signal and the analyzer too, before it writes that frame.
        const float* const cp[2] = { p[0], p[1] };
        b->process(cp, p, static_cast<uint32_t>(std::min<size_t>(200, in.size() - o)));
    }
    EXPECT_EQ(separate.l, inplace.l);
    EXPECT_EQ(separate.r, inplace.r);
    EXPECT_EQ(0, std::memcmp(a->analyzer().in, b->analyzer().in, sizeof(a->analyzer().in)));
    EXPECT_EQ(0, std::memcmp(a->analyzer().out, b->analyzer().out, sizeof(a->analyzer().out)));
}

TEST(Calls, ZeroFramesChangesNothingButTheGainChange)
{
    auto e = makeEngine();
    // These changes come after preparation, so the smoothers have to glide. When the empty call
    // arrives, after about 100 control steps, the crossover still has roughly a tenth of its way
    // to go, and one stray step would show in lnXlow.
    e->setParameter(kParamLoAttack, 100.0f);
    e->setParameter(kParamOutput, 6.0f);
    e->setParameter(kParamXlow, 500.0f);
    run(*e, sine(3000, 100.0, 0.1));
    run(*e, constant(200, 0.8f), 200); // a step: the low band's attack boosts
    // Without a gain change to begin with, the check for zero at the end would prove nothing.
    ASSERT_GT(e->gainChangeDb(0), 1.0f);

    const uint32_t count = e->analyzer().writeCount.load();
    const float inPeak = e->inPeak(0), outPeak = e->outPeak(1);
    const float outGain = e->smoothing().outGain, wet = e->smoothing().wetAmount, lnXlow = e->smoothing().lnXlow;
    const BandDetector before = e->band(0);
    std::vector<float> ring(e->analyzer().out, e->analyzer().out + kAnalyzerRingSize);

    // Null channel pointers make any access to the buffers fail at once: a call of zero frames
    // must not read or write a sample.
    const float* const in[2] = { nullptr, nullptr };
    float* const out[2] = { nullptr, nullptr };
    e->process(in, out, 0);

    EXPECT_EQ(e->analyzer().writeCount.load(), count);
    EXPECT_EQ(e->inPeak(0), inPeak);
    EXPECT_EQ(e->outPeak(1), outPeak);
    EXPECT_EQ(e->smoothing().outGain, outGain);
    EXPECT_EQ(e->smoothing().wetAmount, wet);
    EXPECT_EQ(e->smoothing().lnXlow, lnXlow);
    EXPECT_EQ(e->band(0).fastEnv, before.fastEnv);
    EXPECT_EQ(e->band(0).gainDb, before.gainDb);
    EXPECT_EQ(ring, std::vector<float>(e->analyzer().out, e->analyzer().out + kAnalyzerRingSize));
    // The reported change belongs to the latest call, and one without frames has none, so it reads
    // zero although the detector's own gainDb is kept.
    for (int b = 0; b < kBandCount; ++b)
        EXPECT_EQ(e->gainChangeDb(b), 0.0f);
}

TEST(Calls, OversizedCallIsTakenInPieces)
{
    // More than 512 frames is the caller's error; it must not overrun the
    // scratch arrays and gives the same samples as legal calls.
    auto a = makeEngine();
    auto b = makeEngine();
    const Stereo in = sine(1500, 300.0, 0.7);
    const Stereo big = run(*a, in, 1500);
    // These calls hold 512, 512 and 476 frames. As 512 is 16 chunks of 32, the control steps fall
    // on the same frames as in one unbroken run of 1500.
    const Stereo legal = run(*b, in, 512);
    EXPECT_EQ(big.l, legal.l);
    EXPECT_EQ(a->analyzer().writeCount.load(), 1500u);
}

// ---------------------------------------------------------------- analyzer tap

TEST(AnalyzerTap, RecordsMonoInputAndOutput)
{
    auto e = makeEngine();
    Stereo in(300);
    for (size_t i = 0; i < in.size(); ++i) {
        // Unequal channels of opposite sign keep the mean apart from either channel: frame 200
        // holds 0.2 and -0.1, which must be recorded as 0.05.
        in.l[i] = 0.001f * static_cast<float>(i);
        in.r[i] = -0.0005f * static_cast<float>(i);
    }
    const Stereo out = run(*e, in, 100);
    EXPECT_EQ(e->analyzer().writeCount.load(), 300u);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(e->analyzer().in[i], (in.l[i] + in.r[i]) * 0.5f);
        // Comparing with what the caller received ties the output ring to the final signal, after
        // mix and output gain.
        ASSERT_EQ(e->analyzer().out[i], (out.l[i] + out.r[i]) * 0.5f);
    }
}

TEST(AnalyzerTap, RingWrapsWithoutAJumpInTheSlots)
{
    // Frame n of the stream lies in slot n & 0x3fff, past the ring's end too.
    auto e = makeEngine();
    // Silence fills the ring up to 100 slots before its end, so the next 256 frames cross it: 100
    // go into the last slots and 156 into slots 0 to 155.
    run(*e, Stereo(kAnalyzerRingSize - 100), 500);
    Stereo in(256);
    for (size_t i = 0; i < in.size(); ++i)
        in.l[i] = in.r[i] = static_cast<float>(i + 1);
    run(*e, in);
    // The count runs on past the ring's size instead of wrapping; only the mask turns it into a
    // slot.
    EXPECT_EQ(e->analyzer().writeCount.load(), kAnalyzerRingSize + 156u);
    for (uint32_t j = 0; j < 256; ++j)
        ASSERT_EQ(e->analyzer().in[(kAnalyzerRingSize - 100 + j) & kAnalyzerRingMask], static_cast<float>(j + 1)) << j;
}
