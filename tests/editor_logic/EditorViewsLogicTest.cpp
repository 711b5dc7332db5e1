// The numbers behind the editor's views, without a window: the analyzer's
// transform, display bins and smoothing on an analyzer tap filled here, the
// meter ballistics and readouts, and the shape preview's simulation and cache.
#include "Analyzer.hpp"
#include "BandSimulator.hpp"
#include "EditorLogic.hpp"
#include "ShapePreviewCurve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace kelvane;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Tap {
    std::unique_ptr<AnalyzerTap> t { new AnalyzerTap() };
    uint32_t count = 0;

    explicit Tap(double rate) { t->sampleRate.store(rate); }

    // Appends n samples to both rings, as the audio thread does.
    template <class F>
    void feed(uint32_t n, F signal)
    {
        for (uint32_t j = 0; j < n; ++j) {
            const float v = signal(count + j);
            t->in[(count + j) & kAnalyzerRingMask] = v;
            t->out[(count + j) & kAnalyzerRingMask] = 0.5f * v;
        }
        count += n;
        t->writeCount.store(count, std::memory_order_release);
    }
};

double displayBinOf(double hz)
{
    return 239.0 * std::log(hz / 20.0) / std::log(1000.0);
}

float tilt(int b)
{
    return static_cast<float>(3.0 * std::log2(20.0 * std::pow(1000.0, b / 239.0) / 1000.0));
}

} // namespace

// ---------------------------------------------------------------------------
// Analyzer

TEST(SpectrumBins, EdgesAndTiltOfTheFirstBin)
{
    const SpectrumBinTable& t = spectrumBinTable();
    EXPECT_FLOAT_EQ(t.centre[0], 1.0f);
    EXPECT_FLOAT_EQ(t.lower[0], 0.98565257f);
    EXPECT_FLOAT_EQ(t.upper[0], 1.0145563f);
    EXPECT_NEAR(t.tiltDb[0], 3.0f * -5.643856f, 1e-5f);
    EXPECT_NEAR(t.centre[239], 1000.0f, 1e-2f);
}

TEST(SpectrumAnalyzer, SineOnATransformBinReadsItsTiltInItsDisplayBin)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 }) {
        SCOPED_TRACE(rate);
        for (const int k : { 12, 85, 700, 1600 }) {
            SCOPED_TRACE(k);
            const double hz = k * rate / 4096.0;
            if (hz > 19000.0)
                continue;
            Tap tap(rate);
            SpectrumAnalyzer a;
            auto sine = [&](uint32_t n) { return static_cast<float>(std::sin(2.0 * kPi * hz * n / rate)); };
            tap.feed(8192, sine);
            // A new analysis in every step: the display closes on its target.
            for (int i = 0; i < 40; ++i) {
                ASSERT_TRUE(a.step(tap.t.get(), 1.0f / 60.0f));
                tap.feed(16, sine);
            }
            const float* out = a.outputDisplay();
            const float* in = a.inputDisplay();
            const int bin = static_cast<int>(std::lround(displayBinOf(hz)));
            EXPECT_NEAR(in[bin], tilt(bin), 0.05f);
            // The output ring holds half the amplitude: 6 dB lower.
            EXPECT_NEAR(out[bin], tilt(bin) - 6.0206f, 0.05f);
            // No bin reads more than the sine; the loudest lies next to it
            // (narrow display bins that straddle a transform bin take it whole).
            int peak = 0;
            for (int b = 0; b < kSpectrumBins; ++b) {
                EXPECT_LE(in[b], tilt(b) + 0.05f) << b;
                if (in[b] > in[peak])
                    peak = b;
            }
            EXPECT_NEAR(peak, bin, 3);
            // Far from the sine the level is far down.
            const int far = peak > 120 ? 20 : 220;
            EXPECT_LT(in[far], tilt(far) - 60.0f);
        }
    }
}

TEST(SpectrumAnalyzer, WideDisplayBinsTakeTheLargestTransformBin)
{
    // At 48 kHz display bin 230 spans transform bins 1209 .. 1247 or so.
    const float q = 20.0f / (48000.0f / 4096.0f);
    const SpectrumBinTable& t = spectrumBinTable();
    const int lo = static_cast<int>(std::floor(t.lower[230] * q));
    const int hi = static_cast<int>(std::ceil(t.upper[230] * q));
    ASSERT_GE(hi - lo, 2);
    for (const int k : { lo, (lo + hi) / 2, hi }) {
        std::vector<FftComplex> s(4096, FftComplex { 1.0f, 0.0f });
        s[static_cast<size_t>(k)] = { 300.0f, 400.0f };
        EXPECT_FLOAT_EQ(displayBinMagnitude(s.data(), 230, q), 500.0f) << k;
    }
    std::vector<FftComplex> s(4096, FftComplex { 1.0f, 0.0f });
    s[static_cast<size_t>(hi + 1)] = { 500.0f, 0.0f };
    EXPECT_FLOAT_EQ(displayBinMagnitude(s.data(), 230, q), 1.0f);
}

TEST(SpectrumAnalyzer, NarrowDisplayBinsInterpolateAroundTheirCentre)
{
    // At 48 kHz the lowest display bin lies between transform bins 1 and 2.
    const float q = 20.0f / (48000.0f / 4096.0f);
    std::vector<FftComplex> s(4096, FftComplex { 0.0f, 0.0f });
    s[1] = { 100.0f, 0.0f };
    s[2] = { 0.0f, 200.0f };
    const float u = q - 1.0f;
    EXPECT_NEAR(displayBinMagnitude(s.data(), 0, q), (1.0f - u) * 100.0f + u * 200.0f, 1e-3f);
}

TEST(SpectrumAnalyzer, ExtrapolatedBinsBelowZeroReadTheFloorNotNaN)
{
    // At 384 kHz the lowest display bin's centre lies below transform bin 1;
    // a steep rise from bin 1 to 2 extrapolates to a negative magnitude.
    const float q = 20.0f / (384000.0f / 4096.0f);
    std::vector<FftComplex> s(4096, FftComplex { 0.0f, 0.0f });
    s[1] = { 1.0f, 0.0f };
    s[2] = { 10.0f, 0.0f };
    EXPECT_EQ(displayBinMagnitude(s.data(), 0, q), 0.0f);
    EXPECT_TRUE(std::isfinite(displayBinLevel(0.0f, 0)));

    // Whole analyses of noise at rates from 1 kHz up: never a NaN.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (const double rate : { 1000.0, 8000.0, 11025.0, 22050.0, 192000.0, 384000.0, 768000.0, 1e6 }) {
        Tap tap(rate);
        SpectrumAnalyzer a;
        tap.feed(4096, [&](uint32_t) { return noise(rng); });
        ASSERT_TRUE(a.step(tap.t.get(), 0.01f));
        for (int b = 0; b < kSpectrumBins; ++b) {
            EXPECT_TRUE(std::isfinite(a.inputDisplay()[b])) << rate << " bin " << b;
            EXPECT_TRUE(std::isfinite(a.outputDisplay()[b])) << rate << " bin " << b;
        }
    }
}

// A ring sample that is not audio counts as silence: the levels are, bit for
// bit, those of the same window with silence in its place, in every bin.
TEST(SpectrumAnalyzer, RingSamplesThatAreNotAudioCountAsSilence)
{
    const auto music = [](uint32_t i) {
        return static_cast<float>(0.3 * std::sin(0.07 * i) + 0.1 * std::sin(0.9 * i));
    };
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity(), 3e38f }) {
        SCOPED_TRACE(bad);
        Tap hostile(48000.0), silenced(48000.0);
        SpectrumAnalyzer a, b;
        hostile.feed(4096, [&](uint32_t i) { return i == 2000 ? bad : music(i); });
        silenced.feed(4096, [&](uint32_t i) { return i == 2000 ? 0.0f : music(i); });
        ASSERT_TRUE(a.step(hostile.t.get(), 0.01f));
        ASSERT_TRUE(b.step(silenced.t.get(), 0.01f));
        for (int bin = 0; bin < kSpectrumBins; ++bin) {
            ASSERT_EQ(a.inputDisplay()[bin], b.inputDisplay()[bin]) << "bin " << bin;
            ASSERT_EQ(a.outputDisplay()[bin], b.outputDisplay()[bin]) << "bin " << bin;
        }
    }
}

TEST(SpectrumAnalyzer, AnalysesOnlyNewCountsOfAWholeWindow)
{
    Tap tap(48000.0);
    SpectrumAnalyzer a;
    EXPECT_FLOAT_EQ(a.inputDisplay()[0], -78.0f);

    // No source, or fewer than 4096 samples: the displays fall 34 dB/s.
    EXPECT_FALSE(a.step(nullptr, 0.1f));
    EXPECT_FLOAT_EQ(a.inputDisplay()[10], -81.4f);
    tap.feed(4095, [](uint32_t) { return 0.5f; });
    EXPECT_FALSE(a.step(tap.t.get(), 0.1f));
    EXPECT_FLOAT_EQ(a.outputDisplay()[10], -84.8f);
    for (int i = 0; i < 10; ++i)
        a.step(tap.t.get(), 0.1f);
    EXPECT_FLOAT_EQ(a.inputDisplay()[10], -98.0f); // and stop there

    // Silence reads far below -98 dB; without new samples the display
    // climbs back to -98 dB by 60 % of the gap per step.
    tap.feed(4096, [](uint32_t) { return 0.0f; });
    for (int i = 0; i < 200; ++i) {
        tap.feed(1, [](uint32_t) { return 0.0f; });
        ASSERT_TRUE(a.step(tap.t.get(), 0.1f));
    }
    const float low = a.inputDisplay()[100];
    ASSERT_LT(low, -150.0f);
    EXPECT_FALSE(a.step(tap.t.get(), 0.1f)); // the same count again
    EXPECT_NEAR(a.inputDisplay()[100], low + 0.6f * (-98.0f - low), 1e-3f);

    // After the count wraps around, nothing until it reaches 4096 again.
    tap.count = 0xFFFFF000u;
    tap.feed(64, [](uint32_t) { return 0.1f; });
    EXPECT_TRUE(a.step(tap.t.get(), 0.01f));
    tap.count = 0;
    tap.feed(100, [](uint32_t) { return 0.1f; });
    EXPECT_FALSE(a.step(tap.t.get(), 0.01f));
    EXPECT_EQ(a.lastAnalysedCount(), 0xFFFFF040u);
}

// Levels below the plot are drawn on its bottom edge: moving there moves
// nothing on screen, which is when the editor draws no frame for a step.
TEST(SpectrumAnalyzer, DisplaysMoveOnScreenOnlyWithinThePlot)
{
    Tap tap(48000.0);
    SpectrumAnalyzer a;
    a.step(nullptr, 0.1f); // from the bottom edge (-78 dB) further down
    EXPECT_FALSE(a.movedOnScreen());

    tap.feed(4096, [](uint32_t i) { return 0.5f * static_cast<float>(std::sin(2.0 * kPi * 1000.0 * i / 48000.0)); });
    a.step(tap.t.get(), 0.1f);
    EXPECT_TRUE(a.movedOnScreen());

    // Without new samples the curves fall 34 dB/s and then lie still.
    int moving = 0;
    for (; moving < 1000; ++moving) {
        a.step(tap.t.get(), 0.1f);
        if (!a.movedOnScreen())
            break;
    }
    EXPECT_GT(moving, 10);
    EXPECT_LT(moving, 1000);
    for (int i = 0; i < 20; ++i) {
        a.step(tap.t.get(), 0.1f);
        EXPECT_FALSE(a.movedOnScreen()) << i;
    }
}

TEST(AnalyzerAxes, LevelsBeyondThePlotSitOnItsEdges)
{
    EXPECT_FLOAT_EQ(analyzerLevelY(6.0f), 278.0f);
    EXPECT_FLOAT_EQ(analyzerLevelY(40.0f), 278.0f);
    EXPECT_NEAR(analyzerLevelY(-78.0f), 390.0f, 1e-3f);
    EXPECT_NEAR(analyzerLevelY(-180.0f), 390.0f, 1e-3f);
    EXPECT_NEAR(analyzerLevelY(std::nanf("")), 390.0f, 1e-3f);
    EXPECT_NEAR(spectrumPointX(239), 924.0f, 1e-3f);
}

// ---------------------------------------------------------------------------
// Meters

TEST(MeterBallistics, RiseAtOnceFallByEightDtAndHoldForOneAndAHalfSeconds)
{
    float raw[4] = { 0.5f, 0.0f, 1.0f, 0.25f };
    float display[4] = { 0.0f, 0.8f, 0.0f, 0.0f };
    float hold[4] = {};
    double holdTime[4] = {};
    stepMeterBallistics(raw, display, hold, holdTime, 1.0f / 60.0f, 0.1);
    EXPECT_FLOAT_EQ(display[0], 0.5f);
    EXPECT_FLOAT_EQ(display[1], 0.8f - 0.8f * (8.0f / 60.0f));
    EXPECT_FLOAT_EQ(hold[2], 1.0f);
    EXPECT_DOUBLE_EQ(holdTime[0], 0.1);

    // A lower value leaves the hold alone for 1.5 s, then replaces it.
    raw[0] = 0.1f;
    stepMeterBallistics(raw, display, hold, holdTime, 0.1f, 1.6);
    EXPECT_FLOAT_EQ(hold[0], 0.5f);
    stepMeterBallistics(raw, display, hold, holdTime, 0.1f, 1.6001);
    EXPECT_FLOAT_EQ(hold[0], 0.1f);
    EXPECT_DOUBLE_EQ(holdTime[0], 1.6001);
    // A higher value replaces it at once.
    raw[0] = 0.3f;
    stepMeterBallistics(raw, display, hold, holdTime, 0.1f, 1.7);
    EXPECT_FLOAT_EQ(hold[0], 0.3f);
}

TEST(MeterBallistics, GainChangeFollowsByMagnitude)
{
    struct Case {
        float display, raw, dt, expect;
    };
    const Case cases[] = {
        { 3.0f, -5.0f, 0.01f, 3.0f + 0.3f * (-8.0f) }, // larger magnitude: 30 dt
        { 3.0f, -2.0f, 0.01f, 3.0f + 0.08f * (-5.0f) }, // smaller: 8 dt
        { 0.0f, -6.0f, 0.05f, -6.0f },                  // 30 dt above 1: the whole gap
    };
    for (const Case& c : cases) {
        float raw[3] = { c.raw, 0.0f, 0.0f };
        float display[3] = { c.display, 0.0f, 0.0f };
        stepGainChangeDisplay(raw, display, c.dt);
        EXPECT_FLOAT_EQ(display[0], c.expect) << c.display << " -> " << c.raw;
    }
}

TEST(MeterReadouts, BarsHoldsAndGainChange)
{
    EXPECT_FLOAT_EQ(meterHeight(0.0f), 0.0f);
    EXPECT_NEAR(meterHeight(std::pow(10.0f, -54.0f / 20.0f)), 0.0f, 1e-3f);
    EXPECT_NEAR(meterHeight(1.0f), 126.0f * 54.0f / 60.0f, 1e-4f);
    EXPECT_FLOAT_EQ(meterHeight(2.0f), 126.0f);
    EXPECT_FLOAT_EQ(meterHeight(100.0f), 126.0f);
    EXPECT_FALSE(meterBarVisible(std::pow(10.0f, -2.6880953f)));
    EXPECT_TRUE(meterBarVisible(std::pow(10.0f, -2.68f)));
    EXPECT_FALSE(meterHoldVisible(std::pow(10.0f, -2.6761906f)));
    EXPECT_FALSE(meterBarVisible(std::nanf("")));

    float readout = 2.0f;
    const float quiet[4] = { 0.003f, 0.001f, 0.5f, 0.5f };
    EXPECT_FALSE(stepGainChangeReadout(quiet, readout));
    EXPECT_FLOAT_EQ(readout, 2.0f); // kept for when the input returns
    const float silentOut[4] = { 1.0f, 0.2f, 0.0f, 0.0f };
    ASSERT_TRUE(stepGainChangeReadout(silentOut, readout));
    EXPECT_NEAR(readout, 2.0f + 0.1f * (-120.0f - 2.0f), 1e-4f);
}

// Changes the meters' drawing cannot show leave their picture as it was.
TEST(MeterReadouts, PictureChangesOnlyWithWhatIsDrawn)
{
    struct Case {
        const char* what;
        float display, hold, gain;
        bool changes;
    };
    // From a display of 1e-3 (no bar), a hold of 1e-5 ("-inf", no marker)
    // and a gain change of 0.01 dB ("0.0 dB", no bars):
    const Case cases[] = {
        { "display still too low for a bar", 2e-3f, 1e-5f, 0.01f, false },
        { "display shows a bar", 0.01f, 1e-5f, 0.01f, true },
        { "hold still reads -inf", 1e-3f, 1e-4f, 0.01f, false },
        { "hold reads a level", 1e-3f, 2e-4f, 0.01f, true },
        { "gain change still reads 0.0 dB", 1e-3f, 1e-5f, -0.049f, false },
        { "gain change reads -0.1 dB", 1e-3f, 1e-5f, -0.05f, true },
    };
    float display[4] = { 1e-3f, 0.0f, 0.0f, 0.0f }, hold[4] = { 1e-5f, 0.0f, 0.0f, 0.0f };
    float gain[3] = { 0.01f, 0.0f, 0.0f };
    const MeterPicture before = meterPicture(display, hold, gain);
    for (const Case& c : cases) {
        float d[4] = { c.display, 0.0f, 0.0f, 0.0f }, h[4] = { c.hold, 0.0f, 0.0f, 0.0f };
        float g[3] = { c.gain, 0.0f, 0.0f };
        EXPECT_EQ(!(meterPicture(d, h, g) == before), c.changes) << c.what;
    }
}

// The GAIN CHANGE readout moves only in drawn frames: the editor draws them
// while the readout's text would still change, also when the next frame
// alone would not show it, and stops once it reads its target.
TEST(MeterReadouts, GainChangeReadoutIsDrawnUntilItReadsItsTarget)
{
    struct Case {
        float out;      // output display, input display 1.0
        float readout;  // as the last frame left it
        bool shown;
    };
    const Case cases[] = {
        { 1.0f, 0.0f, true },            // at its target: nothing to draw
        { 1.0162f, 0.0f, true },         // +0.14 dB: +0.0 for a few frames, then +0.1
        { 0.5f, 0.0f, true },            // -6.0 dB, from afar
        { 0.5f, -6.02f, false },         // the input returns: the dash turns into -6.0
        { 1e-7f, 3.0f, true },           // silent output: -120 dB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const float display[4] = { 1.0f, 0.5f, c.out, 0.0f };
        float readout = c.readout;
        bool shown = c.shown;
        int frames = 0;
        while (gainChangeReadoutMoves(display, readout, shown) && frames < 10000) {
            shown = stepGainChangeReadout(display, readout);
            ++frames;
        }
        ASSERT_LT(frames, 10000) << "the readout never comes to rest";
        char text[kGainChangeReadoutTextSize], target[kGainChangeReadoutTextSize];
        formatGainChangeReadout(text, sizeof text, shown, readout);
        formatGainChangeReadout(target, sizeof target, true, 20.0f * std::log10(std::max(c.out, 1e-6f)));
        EXPECT_STREQ(text, target);
    }

    // While the input is quiet the readout shows a dash and keeps its value.
    const float quiet[4] = { 0.002f, 0.0f, 0.5f, 0.0f };
    EXPECT_TRUE(gainChangeReadoutMoves(quiet, -6.0f, true));
    EXPECT_FALSE(gainChangeReadoutMoves(quiet, -6.0f, false));
}

TEST(BandState, SilentAndDimmedBands)
{
    float p[kInputParamCount];
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        p[i] = kParamSpecs[i].defaultValue;
    for (int b = 0; b < 3; ++b)
        EXPECT_FALSE(bandPanelDimmed(p, b));
    p[kParamMidSolo] = 1.0f;
    EXPECT_TRUE(bandSilent(p, 0));
    EXPECT_FALSE(bandSilent(p, 1));
    EXPECT_TRUE(bandPanelDimmed(p, 2));
    p[kParamMidSolo] = 0.0f;
    p[kParamHiBypass] = 1.0f;
    EXPECT_FALSE(bandSilent(p, 2)); // a bypassed band still sounds, unshaped
    EXPECT_TRUE(bandPanelDimmed(p, 2));
    p[kParamLoMute] = 1.0f;
    EXPECT_TRUE(bandSilent(p, 0));

    EXPECT_EQ(shapeIndexOf(1.5f), 2);
    EXPECT_EQ(shapeIndexOf(0.4f), 0);
    EXPECT_EQ(shapeIndexOf(0.5f), 1);
    EXPECT_EQ(shapeIndexOf(-3.0f), 0);
    EXPECT_EQ(shapeIndexOf(std::nanf("")), 0);

    char buf[16];
    const struct {
        float hz;
        const char* text;
    } tags[] = { { 999.4f, "999 Hz" }, { 999.6f, "1000 Hz" }, { 1000.0f, "1.0 kHz" },
                 { 9999.0f, "10.0 kHz" }, { 10000.0f, "10 kHz" }, { 12000.0f, "12 kHz" } };
    for (const auto& t : tags) {
        formatCrossoverFrequency(buf, sizeof buf, t.hz);
        EXPECT_STREQ(buf, t.text);
    }
}

// ---------------------------------------------------------------------------
// Shape preview

namespace {

struct Params {
    float v[kInputParamCount];
    Params()
    {
        for (uint32_t i = 0; i < kInputParamCount; ++i)
            v[i] = kParamSpecs[i].defaultValue;
    }
};

std::vector<float> curveOf(const Params& p, int band)
{
    std::vector<float> c(kPreviewPointCount);
    simulateShapeCurve(shapePreviewInputs(p.v, band), c.data());
    return c;
}

} // namespace

TEST(ShapePreview, PointsCoverTheFirst420msFinestAtTheStart)
{
    EXPECT_EQ(previewPointEnd(1), 0u); // so point 1 takes sample 0 alone
    EXPECT_EQ(previewPointEnd(132), 10079u);
    EXPECT_FLOAT_EQ(previewPointPosition(0), 0.5f / 132.0f);
}

TEST(ShapePreview, SilenceBeforeTheToneLeavesTheGainAtZero)
{
    // The lead-in is there only to advance the peak-hold window's counter.
    BandSimulator sim({ 100.0f, 100.0f, 20.0f, 300.0f, 1.0f, 150.0f }, kPreviewSampleRate);
    std::vector<float> zeros(kPreviewLeadIn, 0.0f), gain(kPreviewLeadIn, 1.0f);
    sim.run(zeros.data(), zeros.data(), kPreviewLeadIn, gain.data());
    for (float g : gain)
        ASSERT_EQ(g, 0.0f);
}

TEST(ShapePreview, AttackBoostsTheStartAndSustainTheTail)
{
    Params p;
    const int attack = bandParamIndex(0, kBandAttack), sustain = bandParamIndex(0, kBandSustain);
    p.v[attack] = 100.0f;
    p.v[sustain] = 0.0f;
    std::vector<float> c = curveOf(p, 0);
    float peak = 0.0f;
    for (float g : c)
        peak = std::fmax(peak, g);
    EXPECT_GT(peak, 3.0f);
    EXPECT_LE(peak, 15.0f);
    EXPECT_LT(std::fabs(c[131]), 0.5f);

    p.v[attack] = -100.0f;
    c = curveOf(p, 0);
    float cut = 0.0f;
    for (float g : c)
        cut = std::fmin(cut, g);
    EXPECT_LT(cut, -3.0f);
    EXPECT_GE(cut, -24.0f);

    p.v[attack] = 0.0f;
    p.v[sustain] = 100.0f;
    c = curveOf(p, 0);
    EXPECT_GT(c[131], 1.0f);
    EXPECT_LE(c[131], 12.0f);

    // No amounts (the macro at -100): the shaped line is the reference.
    p.v[attack] = 60.0f;
    p.v[kParamKelvane] = -100.0f;
    for (float g : curveOf(p, 0))
        ASSERT_EQ(g, 0.0f);
}

TEST(ShapePreview, ShapeValuesRoundToTheirRows)
{
    Params p;
    const int shape = bandParamIndex(1, kBandShape);
    p.v[shape] = 1.5f;
    const std::vector<float> a = curveOf(p, 1);
    p.v[shape] = 2.0f;
    EXPECT_EQ(a, curveOf(p, 1));
    p.v[shape] = 0.4f;
    const std::vector<float> snap = curveOf(p, 1);
    p.v[shape] = 0.0f;
    EXPECT_EQ(snap, curveOf(p, 1));
    EXPECT_NE(snap, a);
}

TEST(ShapePreview, CacheRecomputesOnlyWhenAnInputChanges)
{
    Params p;
    float cache[3][kShapePreviewInputCount] = {};
    float curves[3][kPreviewPointCount] = {};
    auto refresh = [&](int band) { return refreshShapeCurve(shapePreviewInputs(p.v, band), cache[band], curves[band]); };
    for (int b = 0; b < 3; ++b)
        EXPECT_TRUE(refresh(b)) << "first drawing computes band " << b;
    for (int b = 0; b < 3; ++b)
        EXPECT_FALSE(refresh(b));

    // Not inputs: level, solo, mute, bypass, auto gain, output, mix.
    for (const uint32_t i : { bandParamIndex(0, kBandLevel), bandParamIndex(1, kBandSolo),
                              bandParamIndex(2, kBandMute), bandParamIndex(0, kBandBypass),
                              static_cast<uint32_t>(kParamAutogain), static_cast<uint32_t>(kParamOutput),
                              static_cast<uint32_t>(kParamMix) }) {
        p.v[i] = kParamSpecs[i].maximum;
        for (int b = 0; b < 3; ++b)
            EXPECT_FALSE(refresh(b)) << "param " << i;
    }

    // The low/mid crossover is the mid band's lower edge only.
    p.v[kParamXlow] = 300.0f;
    EXPECT_FALSE(refresh(0));
    EXPECT_TRUE(refresh(1));
    EXPECT_FALSE(refresh(2));

    // The macro recomputes the bands it changes; one with no amounts stays.
    p.v[bandParamIndex(2, kBandAttack)] = 0.0f;
    p.v[bandParamIndex(2, kBandSustain)] = 0.0f;
    EXPECT_TRUE(refresh(2));
    p.v[kParamKelvane] = 100.0f;
    EXPECT_TRUE(refresh(0));
    EXPECT_TRUE(refresh(1));
    EXPECT_FALSE(refresh(2));

    // Speed, length and shape are inputs.
    for (const BandParam o : { kBandSpeed, kBandLength, kBandShape }) {
        p.v[bandParamIndex(0, o)] = kParamSpecs[bandParamIndex(0, o)].maximum;
        EXPECT_TRUE(refresh(0)) << o;
    }
}
