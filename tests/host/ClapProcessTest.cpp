// Driving the CLAP module's audio side the way hosts do: activation cycles,
// sample rates from 8 kHz to 384 kHz, block sizes from 1 to 4096, parameter
// events and the events the module sends back.
#include "ClapTestSupport.hpp"

#include "ParameterModel.hpp"

#include <xmmintrin.h>

#include <algorithm>
#include <string>

using namespace kelvane;
using namespace kelvane::testhost;

namespace {

const double kRates[] = { 8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000 };

// Random values inside the ranges for all inputs and the bypass.
std::vector<ParamEvent> randomParams(std::mt19937& rng)
{
    std::vector<ParamEvent> events;
    for (uint32_t i = 0; i < kInputParamCount; ++i) {
        const ParamSpec& s = kParamSpecs[i];
        std::uniform_real_distribution<float> pick(s.minimum, s.maximum);
        // The ends of the ranges now and then, values inside otherwise.
        const uint32_t r = rng() % 8;
        float v = r == 0 ? s.minimum : r == 1 ? s.maximum : pick(rng);
        if (s.kind == kKindInteger || s.kind == kKindToggle)
            v = std::round(v);
        events.push_back({ 0, i, v });
    }
    events.push_back({ 0, kParamBypass, (rng() & 3) == 0 ? 1.0 : 0.0 });
    return events;
}

// Processes `total` frames in blocks of `block` (or random sizes up to
// maxBlock when block is 0) and checks every output sample.
void runAndCheck(ClapPlugin& p, uint32_t total, uint32_t block, uint32_t maxBlock, std::mt19937& rng,
                 bool randomiseParams)
{
    std::uniform_int_distribution<uint32_t> pickBlock(1, maxBlock);
    StereoBuffer in(maxBlock), out(maxBlock);
    for (uint32_t done = 0, call = 0; done < total; ++call) {
        const uint32_t n = std::min(total - done, block != 0 ? block : pickBlock(rng));
        in.resize(n);
        out.resize(n, 99.0f);
        fillTestSignal(in, 1234, done);
        std::vector<ParamEvent> events;
        if (randomiseParams && call % 97 == 0)
            events = randomParams(rng);
        ASSERT_EQ(processStereo(p, in, out, events), CLAP_PROCESS_CONTINUE) << "call " << call;
        ASSERT_TRUE(allSamplesNormal(out.left)) << "left, frames " << done << "+" << n;
        ASSERT_TRUE(allSamplesNormal(out.right)) << "right, frames " << done << "+" << n;
        done += n;
    }
    for (clap_id id = kParamInL; id <= kParamGainHi; ++id) {
        const double v = p.paramValue(id).value_or(0.0);
        ASSERT_TRUE(std::isfinite(v)) << "meter " << id << " reads " << v;
    }
}

// ---------------------------------------------------------------------------

TEST_F(PluginTest, ProcessesEveryRateAndBlockSizeWithCleanOutput)
{
    const uint32_t blocks[] = { 1, 2, 3, 31, 32, 33, 255, 256, 257, 511, 512, 513, 1000, 4096 };
    std::mt19937 rng(42);
    for (double rate : kRates) {
        for (uint32_t block : blocks) {
            SCOPED_TRACE("rate " + std::to_string(rate) + " block " + std::to_string(block));
            ASSERT_TRUE(plugin->activate(rate, 1, block));
            ASSERT_TRUE(plugin->startProcessing());
            // Enough frames for a few bursts and several calls of the block.
            const uint32_t total = std::max<uint32_t>(4 * block, 6000);
            runAndCheck(*plugin, total, block, block, rng, true);
            plugin->deactivate();
        }
    }
}

TEST_F(PluginTest, ProcessesRandomBlockSizes)
{
    std::mt19937 rng(20261221);
    for (double rate : kRates) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        ASSERT_TRUE(plugin->activate(rate, 1, 4096));
        ASSERT_TRUE(plugin->startProcessing());
        runAndCheck(*plugin, 40000, 0, 4096, rng, true);
        plugin->deactivate();
    }
}

TEST_F(PluginTest, SurvivesResetStopStartAndReactivation)
{
    std::mt19937 rng(5);
    for (int cycle = 0; cycle < 4; ++cycle) {
        const double rate = kRates[static_cast<size_t>(cycle * 3) % std::size(kRates)];
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(plugin->activate(rate, 64, 512));
        for (int run = 0; run < 3; ++run) {
            ASSERT_TRUE(plugin->startProcessing());
            runAndCheck(*plugin, 3000, 0, 512, rng, run == 1);
            plugin->reset();
            runAndCheck(*plugin, 1000, 128, 512, rng, false);
            plugin->stopProcessing();
        }
        plugin->deactivate();
    }
    // Values set survive all of it.
    setParam(kParamMix, 42.0);
    ASSERT_TRUE(plugin->activate(48000, 1, 256));
    plugin->deactivate();
    EXPECT_EQ(value(kParamMix), 42.0);
}

// What the framework does rather than what the plug-in promises, kept apart
// from the plug-in's own behaviour: DPF 1.6's clap reset does nothing, so
// filter and envelope tails (and a bypass fade in progress) carry on after a
// host's reset, exactly as without it.
class FrameworkQuirks : public PluginTest {};

TEST_F(FrameworkQuirks, DpfResetLeavesTheProcessingStateAlone)
{
    ClapHost otherHost;
    auto other = makeInstance(otherHost);
    StereoBuffer in(512), silence(512), a(512), b(512);
    fillTestSignal(in, 11);
    for (ClapPlugin* p : { plugin.get(), other.get() }) {
        ASSERT_TRUE(p->activate(48000, 1, 512));
        ASSERT_TRUE(p->startProcessing());
        ASSERT_EQ(processStereo(*p, in, a, { { 0, kParamBypass, 1.0 } }), CLAP_PROCESS_CONTINUE);
    }
    plugin->reset();
    ASSERT_EQ(processStereo(*plugin, silence, a), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(processStereo(*other, silence, b), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST_F(PluginTest, LeavesTheHostsFloatingPointControlWordAsItWas)
{
    ASSERT_TRUE(plugin->activate(48000, 1, 1024));
    ASSERT_TRUE(plugin->startProcessing());
    const unsigned int saved = _mm_getcsr();
    StereoBuffer in(1000), out(1000);
    fillTestSignal(in, 3);
    for (unsigned int csr : { saved & ~0x8040u, saved | 0x8040u }) {
        _mm_setcsr(csr);
        ASSERT_EQ(processStereo(*plugin, in, out), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(_mm_getcsr() & ~0x3fu, csr & ~0x3fu); // exception flags aside
        _mm_setcsr(saved);
    }
}

TEST_F(PluginTest, SendsOnlyMeterValuesBack)
{
    ASSERT_TRUE(plugin->activate(48000, 1, 512));
    ASSERT_TRUE(plugin->startProcessing());
    StereoBuffer in(512), out(512);
    std::vector<OutputEvent> events;
    for (int i = 0; i < 20; ++i) {
        fillTestSignal(in, 9, static_cast<uint32_t>(i) * 512);
        ASSERT_EQ(processStereo(*plugin, in, out, { { 0, kParamMix, 50.0 } }, &events), CLAP_PROCESS_CONTINUE);
    }
    for (const OutputEvent& e : events) {
        EXPECT_EQ(e.type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_GE(e.id, static_cast<clap_id>(kParamInL));
        EXPECT_LE(e.id, static_cast<clap_id>(kParamGainHi));
        EXPECT_EQ(e.time, 511u);
        EXPECT_TRUE(std::isfinite(e.value));
    }
    // The last value reported for a meter is what a host reads afterwards.
    for (clap_id id = kParamInL; id <= kParamGainHi; ++id) {
        const auto last = std::find_if(events.rbegin(), events.rend(), [&](const OutputEvent& e) { return e.id == id; });
        if (last != events.rend()) {
            EXPECT_EQ(static_cast<float>(last->value), static_cast<float>(value(id))) << id;
        }
    }
}

TEST_F(PluginTest, ZeroFrameProcessAppliesEventsAndTouchesNoAudio)
{
    ASSERT_TRUE(plugin->activate(48000, 1, 512));
    ASSERT_TRUE(plugin->startProcessing());
    StereoBuffer in(64, 0.25f), out(64, 7.0f);
    ASSERT_EQ(plugin->process(in.channels(), 2, out.channels(), 2, 0, { { 0, kParamOutput, -6.0 } }),
              CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(value(kParamOutput), -6.0);
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(out.left[i], 7.0f);
        ASSERT_EQ(out.right[i], 7.0f);
    }
}

TEST_F(PluginTest, RejectsABufferLayoutWithoutTwoChannels)
{
    ASSERT_TRUE(plugin->activate(48000, 1, 512));
    ASSERT_TRUE(plugin->startProcessing());
    StereoBuffer in(64, 0.25f), out(64, 7.0f);
    EXPECT_EQ(plugin->process(in.channels(), 1, out.channels(), 2, 64), CLAP_PROCESS_ERROR);
    EXPECT_EQ(plugin->process(in.channels(), 2, out.channels(), 1, 64), CLAP_PROCESS_ERROR);
    // And keeps working with the right layout.
    EXPECT_EQ(processStereo(*plugin, in, out), CLAP_PROCESS_CONTINUE);
}

// A host may hand a port more channels than the port declares (four on the
// stereo ports). Only the two declared channels carry the plug-in's audio,
// exactly as on a stereo bus, the extra input channels are not read and the
// extra output channels come back silent; the instance is not harmed by it
// and deactivates cleanly before a host that offers no latency extension.
TEST_F(PluginTest, PortsWithMoreChannelsThanDeclaredUseOnlyTheDeclaredOnes)
{
    constexpr uint32_t kFrames = 256;
    const struct { uint32_t in, out; } layouts[] = { { 2, 4 }, { 4, 2 }, { 4, 4 }, { 3, 3 } };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(std::to_string(layout.in) + " in, " + std::to_string(layout.out) + " out");
        ClapHost reference, bare;
        bare.setExtension(CLAP_EXT_LATENCY, nullptr);
        auto stereo = makeInstance(reference);
        auto wide = makeInstance(bare);
        for (ClapPlugin* p : { stereo.get(), wide.get() }) {
            ASSERT_TRUE(p->activate(48000, 1, kFrames));
            ASSERT_TRUE(p->startProcessing());
        }
        std::vector<std::vector<float>> in(layout.in, std::vector<float>(kFrames));
        std::vector<std::vector<float>> out(layout.out, std::vector<float>(kFrames));
        std::vector<float*> inPtr, outPtr;
        for (auto& c : in)
            inPtr.push_back(c.data());
        for (auto& c : out)
            outPtr.push_back(c.data());
        StereoBuffer stereoIn(kFrames), stereoOut(kFrames);
        for (uint32_t block = 0; block < 8; ++block) {
            fillTestSignal(stereoIn, 21, block * kFrames);
            in[0] = stereoIn.left;
            in[1] = stereoIn.right;
            for (uint32_t c = 2; c < layout.in; ++c)
                std::fill(in[c].begin(), in[c].end(), 0.9f);
            for (auto& c : out)
                std::fill(c.begin(), c.end(), 99.0f);
            const std::vector<ParamEvent> events = { { 0, kParamMix, block < 4 ? 60.0 : 100.0 } };
            ASSERT_EQ(processStereo(*stereo, stereoIn, stereoOut, events), CLAP_PROCESS_CONTINUE);
            ASSERT_EQ(wide->process(inPtr.data(), layout.in, outPtr.data(), layout.out, kFrames, events),
                      CLAP_PROCESS_CONTINUE) << "block " << block;
            ASSERT_EQ(out[0], stereoOut.left) << "block " << block;
            ASSERT_EQ(out[1], stereoOut.right) << "block " << block;
            for (uint32_t c = 2; c < layout.out; ++c)
                ASSERT_EQ(out[c], std::vector<float>(kFrames, 0.0f)) << "channel " << c << ", block " << block;
        }
        EXPECT_EQ(wide->paramValue(kParamMix).value_or(-1), 100.0);
        wide->deactivate();
        EXPECT_EQ(bare.latencyChanges, 0);
        EXPECT_TRUE(wide->activate(44100, 1, kFrames)) << "the instance is still whole";
    }
}

} // namespace
