// The plug-in class through the CLAP module: the host bypass cross-fade
// against the dry input, in-place buffers, bypass across activation, and the
// bypass and output parameters as hosts read them.
//
// The engine always runs, bypassed or not, so a second instance that is never
// bypassed gives the engine's output for the same input; the bypassed
// instance must then produce exactly dry + gain * (engine - dry) per frame,
// with the gain stepping by 50 / rate per frame in 32-bit float arithmetic
// and the fade skipped for 256-frame run blocks that start and stay active.
#include "ClapTestSupport.hpp"

#include "ParameterModel.hpp"

#include <limits>
#include <string>

using namespace kelvane;
using namespace kelvane::testhost;

namespace {

constexpr uint32_t kRunBlock = 256;

// The documented fade, one process call at a time.
struct FadeModel {
    explicit FadeModel(double rate) : step(static_cast<float>(50.0 / std::max(rate, 1000.0))) {}

    void setBypass(double v) { target = v > 0.5 ? 0.0f : 1.0f; }

    // Expected output of one process call from the dry input and the
    // engine's output.
    void apply(const StereoBuffer& dry, const StereoBuffer& engine, StereoBuffer& expected,
               std::vector<float>* gains = nullptr)
    {
        const uint32_t frames = dry.frames();
        expected.resize(frames);
        for (uint32_t o = 0; o < frames; o += kRunBlock) {
            const uint32_t n = std::min(kRunBlock, frames - o);
            const bool skip = gain >= 1.0f && target >= 1.0f;
            for (uint32_t k = o; k < o + n; ++k) {
                if (!skip) {
                    gain = target > gain ? std::min(gain + step, target) : std::max(gain - step, target);
                    expected.left[k] = dry.left[k] + gain * (engine.left[k] - dry.left[k]);
                    expected.right[k] = dry.right[k] + gain * (engine.right[k] - dry.right[k]);
                } else {
                    expected.left[k] = engine.left[k];
                    expected.right[k] = engine.right[k];
                }
                if (gains != nullptr)
                    gains->push_back(gain);
            }
        }
    }

    float step;
    float gain = 1.0f;
    float target = 1.0f;
};

// Frames until a fall from 1 reaches 0 in the documented float steps.
uint32_t framesToSilence(double rate)
{
    const float step = static_cast<float>(50.0 / std::max(rate, 1000.0));
    float g = 1.0f;
    uint32_t n = 0;
    while (g > 0.0f) {
        g = std::max(g - step, 0.0f);
        ++n;
    }
    return n;
}

::testing::AssertionResult sameSamples(const StereoBuffer& a, const StereoBuffer& b, uint32_t from = 0)
{
    if (a.frames() != b.frames())
        return ::testing::AssertionFailure() << "sizes " << a.frames() << " and " << b.frames();
    for (uint32_t i = from; i < a.frames(); ++i) {
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return ::testing::AssertionFailure() << "frame " << i << ": " << a.left[i] << "/" << a.right[i]
                                                 << " vs " << b.left[i] << "/" << b.right[i];
    }
    return ::testing::AssertionSuccess();
}

// A bypassed instance next to a reference that never is, fed the same input
// in calls of the same sizes.
class Bypass : public ::testing::Test {
protected:
    void start(double sampleRate, uint32_t maxBlock, const std::vector<ParamEvent>& setup = {})
    {
        rate = sampleRate;
        for (auto* p : { &subject, &reference }) {
            ClapHost& h = p == &subject ? subjectHost : referenceHost;
            *p = std::make_unique<ClapPlugin>(sharedModule(), h);
            ASSERT_TRUE((*p)->ok());
            // Settings that make the engine's output differ from the input.
            (*p)->flushParams({ { 0, kParamOutput, 6.0 }, { 0, kParamLoAttack, 80.0 }, { 0, kParamHiSustain, -60.0 } });
            if (p == &subject && !setup.empty())
                (*p)->flushParams(setup);
            ASSERT_TRUE((*p)->activate(rate, 1, maxBlock));
            ASSERT_TRUE((*p)->startProcessing());
        }
        model = FadeModel(rate);
        for (const ParamEvent& e : setup)
            if (e.id == kParamBypass) {
                model.setBypass(e.value);
                model.gain = model.target; // set while inactive: no fade
            }
    }

    // One call of `frames` frames to both; a bypass value, if given, goes to
    // the subject with the call. Checks the subject against the model.
    void call(uint32_t frames, std::optional<double> bypass = std::nullopt, uint32_t eventTime = 0,
              bool inPlace = false, std::vector<float>* gains = nullptr)
    {
        StereoBuffer dry(frames), engine(frames), out(frames, 5.0f), expected;
        fillTestSignal(dry, 77, position);
        position += frames;
        ASSERT_EQ(processStereo(*reference, dry, engine), CLAP_PROCESS_CONTINUE);
        std::vector<ParamEvent> events;
        if (bypass) {
            events.push_back({ eventTime, kParamBypass, *bypass });
            model.setBypass(*bypass);
        }
        if (inPlace) {
            out = dry;
            ASSERT_EQ(processStereo(*subject, out, out, events), CLAP_PROCESS_CONTINUE);
        } else {
            ASSERT_EQ(processStereo(*subject, dry, out, events), CLAP_PROCESS_CONTINUE);
        }
        model.apply(dry, engine, expected, gains);
        ASSERT_TRUE(sameSamples(out, expected)) << "call at frame " << position - frames;
        lastDry = dry;
        lastOut = out;
        lastEngine = engine;
    }

    double rate = 48000;
    ClapHost subjectHost, referenceHost;
    std::unique_ptr<ClapPlugin> subject, reference;
    FadeModel model{ 48000 };
    uint32_t position = 0;
    StereoBuffer lastDry, lastOut, lastEngine;
};

// ---------------------------------------------------------------------------

TEST(BypassRamp, FullSwingTakesTheDocumentedFrames)
{
    EXPECT_EQ(framesToSilence(48000), 961u);
    EXPECT_EQ(framesToSilence(44100), 882u);
    EXPECT_EQ(framesToSilence(1000), 20u);
    EXPECT_EQ(framesToSilence(500), 20u);
}

TEST_F(Bypass, ReachesTheExactDryInputAfterTheRamp)
{
    for (double r : { 48000.0, 44100.0, 8000.0, 384000.0, 1000.0, 500.0 }) {
        SCOPED_TRACE("rate " + std::to_string(r));
        position = 0;
        start(r, 16384);
        call(512);
        call(16384, 1.0);
        // From the last frame of the ramp on, the output is the input itself.
        const uint32_t dryAfter = framesToSilence(r);
        // The settings make the engine's output differ from its input, or
        // the fade could not be seen.
        EXPECT_FALSE(sameSamples(lastEngine, lastDry));
        EXPECT_TRUE(sameSamples(lastOut, lastDry, dryAfter - 1));
        EXPECT_EQ(model.gain, 0.0f);
        call(1000);
        EXPECT_TRUE(sameSamples(lastOut, lastDry));
    }
}

TEST_F(Bypass, FollowsTheRampForAnyCallSize)
{
    for (uint32_t size : { 1u, 37u, 256u, 300u, 1000u, 4096u }) {
        SCOPED_TRACE("calls of " + std::to_string(size));
        position = 0;
        start(48000, size);
        call(size);
        call(size, 1.0);
        for (uint32_t done = size; done < 3000; done += size)
            call(size);
        call(size, 0.0);
        for (uint32_t done = size; done < 3000; done += size)
            call(size);
        EXPECT_EQ(model.gain, 1.0f);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(Bypass, SwitchingBackHalfwayReversesWithoutAJump)
{
    start(48000, 1024);
    std::vector<float> gains;
    call(480, 1.0, 0, false, &gains);
    const float halfway = gains.back();
    EXPECT_GT(halfway, 0.4f);
    EXPECT_LT(halfway, 0.6f);
    call(1024, 0.0, 0, false, &gains);
    // The gain turns round where it was and climbs by one step per frame.
    EXPECT_FLOAT_EQ(gains[480], halfway + model.step);
    for (size_t i = 1; i < gains.size(); ++i)
        ASSERT_LE(std::fabs(gains[i] - gains[i - 1]), model.step * 1.0001f) << i;
    EXPECT_EQ(gains.back(), 1.0f);
    call(512);
    EXPECT_TRUE(sameSamples(lastOut, lastEngine));
}

TEST_F(Bypass, InPlaceBuffersGiveTheSameOutput)
{
    // The subject runs in place; the model check compares it with the
    // separate-buffer reference and the untouched input.
    start(48000, 700);
    call(700, std::nullopt, 0, true);
    call(700, 1.0, 0, true);
    call(700, std::nullopt, 0, true);
    call(700, std::nullopt, 0, true);
    EXPECT_TRUE(sameSamples(lastOut, lastDry));
    call(700, 0.0, 0, true);
    call(700, std::nullopt, 0, true);
    call(700, std::nullopt, 0, true);
    EXPECT_EQ(model.gain, 1.0f);
}

TEST_F(Bypass, SetWhileInactiveTakesEffectAtOnce)
{
    start(48000, 512, { { 0, kParamBypass, 1.0 } });
    call(512);
    EXPECT_TRUE(sameSamples(lastOut, lastDry));

    // Also after an earlier activation: bypass off while inactive, back on.
    for (auto* p : { &subject, &reference })
        (*p)->deactivate();
    subject->flushParams({ { 0, kParamBypass, 0.0 } });
    for (auto* p : { &subject, &reference }) {
        ASSERT_TRUE((*p)->activate(48000, 1, 512));
        ASSERT_TRUE((*p)->startProcessing());
    }
    model.setBypass(0.0);
    model.gain = 1.0f;
    call(512);
}

TEST_F(Bypass, ReactivationAtAnotherRateUsesTheNewRamp)
{
    start(48000, 2048);
    call(256, 1.0);
    for (auto* p : { &subject, &reference }) {
        (*p)->deactivate();
        ASSERT_TRUE((*p)->activate(44100, 1, 2048));
        ASSERT_TRUE((*p)->startProcessing());
    }
    // The bypass survives; being set, it is now fully engaged.
    const float target = model.target;
    model = FadeModel(44100);
    model.target = target;
    model.gain = target;
    call(2048);
    EXPECT_TRUE(sameSamples(lastOut, lastDry));
    call(2048, 0.0);
    EXPECT_EQ(model.gain, 1.0f);
}

// What the framework does rather than what the plug-in promises, kept apart
// from the plug-in's own behaviour: DPF 1.6 applies all parameter events of a
// call before processing it, so a bypass event in the middle of a call starts
// the fade at the call's first frame.
class FrameworkQuirks : public Bypass {};

TEST_F(FrameworkQuirks, DpfStartsTheFadeAtTheStartOfTheCall)
{
    start(48000, 512);
    call(512);
    call(512, 1.0, 300);
}

// ---------------------------------------------------------------------------
// Parameter read-back

// A host rate that is not a number or infinite still gives a working fade
// (the step of 1000 Hz: 20 frames) instead of a fade stuck at NaN or at 1.
TEST_F(PluginTest, NonFiniteHostRateStillFades)
{
    for (double rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(rate);
        ClapHost otherHost;
        auto p = makeInstance(otherHost);
        ASSERT_TRUE(p->activate(rate, 1, 512));
        ASSERT_TRUE(p->startProcessing());
        StereoBuffer in(64), out(64);
        fillTestSignal(in, 3);
        ASSERT_EQ(processStereo(*p, in, out, { { 0, kParamBypass, 1.0 } }), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(allSamplesNormal(out.left));
        EXPECT_TRUE(allSamplesNormal(out.right));
        for (uint32_t i = 20; i < 64; ++i) {
            EXPECT_EQ(out.left[i], in.left[i]) << i;
            EXPECT_EQ(out.right[i], in.right[i]) << i;
        }
    }
}

TEST_F(PluginTest, BypassReadsTheValueLastSetNotTheFadePosition)
{
    EXPECT_EQ(value(kParamBypass), 0.0);
    ASSERT_TRUE(plugin->activate(48000, 1, 512));
    ASSERT_TRUE(plugin->startProcessing());
    StereoBuffer in(100), out(100);
    fillTestSignal(in, 1);
    ASSERT_EQ(processStereo(*plugin, in, out, { { 0, kParamBypass, 0.7 } }), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(value(kParamBypass), static_cast<double>(0.7f));
    ASSERT_EQ(processStereo(*plugin, in, out, { { 0, kParamBypass, 0.25 } }), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(value(kParamBypass), 0.25);
}

TEST_F(PluginTest, ValuesSetForOutputParametersAreIgnored)
{
    for (clap_id id = kParamInL; id <= kParamGainHi; ++id)
        setParam(id, 5.0);
    for (clap_id id = kParamInL; id <= kParamGainHi; ++id)
        EXPECT_EQ(value(id), 0.0) << id;
    // Inputs are stored as given, without clamping.
    setParam(kParamMix, 250.0);
    EXPECT_EQ(value(kParamMix), 250.0);
}

} // namespace
