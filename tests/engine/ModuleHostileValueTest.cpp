// Values no range allows, handed to the built CLAP module the way hosts and
// project files hand them over: a state chunk holding "nan", "inf" and
// absurd numbers, and parameter events with NaN and infinities. The module
// keeps finite values as given and takes no value that is not a number (the
// parameter keeps the one it had), so a save and reload sounds the same; its
// output stays finite and normal. Input samples that are not audio (NaN,
// infinities, huge numbers) count as silence.
#include "ClapTestSupport.hpp"

#include "ParameterModel.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace kelvane;
using namespace kelvane::testhost;

namespace {

std::vector<uint8_t> stateChunk(const std::vector<std::string>& params)
{
    std::vector<std::string> tokens { "__dpf_state_begin__", "preset", "Init", "__dpf_state_end__", "__dpf_parameters_begin__" };
    tokens.insert(tokens.end(), params.begin(), params.end());
    tokens.push_back("__dpf_parameters_end__");
    std::vector<uint8_t> bytes;
    for (const std::string& t : tokens) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back(0x00);
    }
    bytes.push_back(0xFE);
    bytes.push_back(0x00);
    return bytes;
}

::testing::AssertionResult runClean(ClapPlugin& p, uint32_t frames, const std::vector<ParamEvent>& firstEvents = {})
{
    StereoBuffer in(256), out(256);
    for (uint32_t done = 0; done < frames; done += 256) {
        fillTestSignal(in, 77, done);
        if (processStereo(p, in, out, done == 0 ? firstEvents : std::vector<ParamEvent> {}) != CLAP_PROCESS_CONTINUE)
            return ::testing::AssertionFailure() << "process failed at frame " << done;
        for (const auto* channel : { &out.left, &out.right }) {
            ::testing::AssertionResult r = allSamplesNormal(*channel);
            if (!r)
                return r << " in the block at frame " << done;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(PluginTest, StateWithValuesOutsideEveryRangeKeepsTheOutputClean)
{
    ASSERT_TRUE(plugin->activate(48000, 1, 4096));
    ASSERT_TRUE(plugin->startProcessing());
    ASSERT_TRUE(plugin->loadState(stateChunk({
        "kelvane", "nan", "output", "1e30", "mix", "inf", "xlow", "-inf", "xhigh", "nan",
        "autogain", "nan", "clip", "-1e30", "lo_attack", "1e30", "lo_sustain", "-inf",
        "lo_speed", "0", "lo_length", "-5", "lo_shape", "nan", "lo_level", "1e30",
        "mid_attack", "-1e30", "mid_sustain", "inf", "mid_speed", "nan", "mid_length", "1e30",
        "mid_shape", "-inf", "mid_level", "nan", "hi_attack", "inf", "hi_speed", "-1e30",
        "hi_length", "nan", "hi_shape", "1e30", "hi_level", "-inf", "hi_mute", "nan" })));

    // Stored and reported as read (how "nan" text reads is the C runtime's
    // business: NaN with glibc, not with msvcrt).
    EXPECT_EQ(value(kParamOutput), static_cast<double>(1e30f));

    EXPECT_TRUE(runClean(*plugin, 48000 * 2));
}

TEST_F(PluginTest, ParameterEventsWithNonFiniteValuesKeepTheOutputClean)
{
    ASSERT_TRUE(plugin->activate(48000, 1, 4096));
    ASSERT_TRUE(plugin->startProcessing());
    ASSERT_TRUE(runClean(*plugin, 4800));
    for (const double v : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), 1e30, -1e30 }) {
        std::vector<ParamEvent> events;
        for (uint32_t i = 0; i < kInputParamCount; ++i)
            events.push_back({ 0, i, v });
        EXPECT_TRUE(runClean(*plugin, 24000, events)) << "every parameter at " << v;
    }
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The parameters a save writes: the inputs and the host bypass.
std::vector<clap_id> savedParams()
{
    std::vector<clap_id> ids;
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        ids.push_back(i);
    ids.push_back(kParamBypass);
    return ids;
}

// Values away from the defaults, so that a parameter keeping its value and
// one falling back to its default sound different.
std::vector<ParamEvent> someSettings()
{
    return { { 0, kParamKelvane, 40.0 }, { 0, kParamOutput, -3.0 }, { 0, kParamMix, 70.0 },
        { 0, kParamXlow, 300.0 }, { 0, kParamXhigh, 2500.0 }, { 0, kParamClip, 1.0 },
        { 0, kParamLoShape, 2.0 }, { 0, kParamMidShape, 0.0 }, { 0, kParamHiSpeed, 30.0 },
        { 0, kParamMidLength, 900.0 }, { 0, kParamLoSustain, 45.0 }, { 0, kParamHiLevel, -4.0 } };
}

std::vector<double> valuesOf(const ClapPlugin& p)
{
    std::vector<double> v;
    for (const clap_id id : savedParams())
        v.push_back(p.paramValue(id).value_or(-12345.0));
    return v;
}

// The output of an instance just activated, for a fixed input.
std::vector<float> freshOutput(ClapPlugin& p)
{
    EXPECT_TRUE(p.activate(48000, 1, 4096));
    EXPECT_TRUE(p.startProcessing());
    std::vector<float> all;
    StereoBuffer in(256), out(256);
    for (uint32_t done = 0; done < 48000; done += 256) {
        fillTestSignal(in, 5, done);
        EXPECT_EQ(processStereo(p, in, out), CLAP_PROCESS_CONTINUE);
        all.insert(all.end(), out.left.begin(), out.left.end());
        all.insert(all.end(), out.right.begin(), out.right.end());
    }
    return all;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace

// A value that is no number, through each road into the module, sets
// nothing: the parameter keeps the value it had, the host reads that back,
// and a save reloaded into a new instance sounds the same as the instance
// it came from.
TEST_F(PluginTest, NonFiniteValuesKeepWhatPlaysThroughSaveAndReload)
{
    enum Road { ProcessEvent, FlushEvent, StateChunk };
    struct Case {
        Road road;
        double value;     // for events
        const char* text; // for the state chunk
    };
    const Case cases[] = {
        { ProcessEvent, kNaN, nullptr }, { ProcessEvent, kInf, nullptr }, { ProcessEvent, -kInf, nullptr },
        { ProcessEvent, 1e300, nullptr }, // beyond float
        { FlushEvent, kNaN, nullptr }, { FlushEvent, -kInf, nullptr },
        { StateChunk, 0.0, "1e39" }, { StateChunk, 0.0, "-1e400" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? std::string("state text ") + c.text
                                       : std::string(c.road == ProcessEvent ? "process" : "flush") + " event "
                + ::testing::PrintToString(c.value));
        ClapHost hostA, hostB;
        auto a = makeInstance(hostA);
        setParams(*a, someSettings());
        const std::vector<double> kept = valuesOf(*a);

        std::vector<ParamEvent> bad;
        std::vector<std::string> tokens;
        for (const clap_id id : savedParams()) {
            bad.push_back({ 0, id, c.value });
            // (Integer parameters read such text as a whole number.)
            if (id < kInputParamCount && kParamSpecs[id].kind != kKindInteger && kParamSpecs[id].kind != kKindToggle) {
                tokens.push_back(kParamSpecs[id].symbol);
                tokens.push_back(c.text != nullptr ? c.text : "");
            }
        }
        if (c.road == ProcessEvent) {
            ASSERT_TRUE(a->activate(48000, 1, 4096));
            ASSERT_TRUE(a->startProcessing());
            StereoBuffer in(256), out(256);
            fillTestSignal(in, 3);
            ASSERT_EQ(processStereo(*a, in, out, bad), CLAP_PROCESS_CONTINUE);
            a->deactivate();
        } else if (c.road == FlushEvent) {
            setParams(*a, bad);
        } else {
            ASSERT_TRUE(a->loadState(stateChunk(tokens)));
        }
        ASSERT_EQ(valuesOf(*a), kept) << "the host reads back what was set before";

        std::vector<uint8_t> saved;
        ASSERT_TRUE(a->saveState(saved));
        auto b = makeInstance(hostB);
        ASSERT_TRUE(b->loadState(saved));
        EXPECT_EQ(valuesOf(*b), kept);
        EXPECT_TRUE(sameBits(freshOutput(*a), freshOutput(*b))) << "the reloaded project sounds different";
    }
}

// A sample that is not audio counts as silence: every output sample stays
// finite, and the output is, bit for bit, that of the same input with
// silence in its place, in the block it arrives in and in the ones after it;
// also while bypassed and with the host processing in place.
TEST_F(PluginTest, InputSamplesThatAreNotAudioCountAsSilence)
{
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const float infF = std::numeric_limits<float>::infinity();
    struct Case {
        float bad;
        uint32_t frame;   // within a call of 512 frames (two run blocks)
        bool right;       // the right channel, else the left
        bool bypassed;
        bool inPlace;
    };
    const Case cases[] = {
        { nanF, 0, false, false, false }, { nanF, 100, true, false, false }, { infF, 255, false, false, true },
        { -infF, 256, true, false, false }, { 3e38f, 300, false, false, false }, { -3e38f, 511, true, false, true },
        { 65537.0f, 7, false, false, false }, { nanF, 40, false, true, false }, { 3e38f, 400, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bad) + " at frame " + std::to_string(c.frame) + (c.right ? " right" : " left")
            + (c.bypassed ? ", bypassed" : "") + (c.inPlace ? ", in place" : ""));
        ClapHost hostA, hostB;
        auto hostile = makeInstance(hostA);
        auto reference = makeInstance(hostB);
        std::vector<float> outputs[2];
        for (int k = 0; k < 2; ++k) {
            ClapPlugin& p = k == 0 ? *hostile : *reference;
            if (c.bypassed)
                setParams(p, { { 0, kParamBypass, 1.0 } });
            ASSERT_TRUE(p.activate(48000, 1, 4096));
            ASSERT_TRUE(p.startProcessing());
            StereoBuffer in(512), out(512);
            for (uint32_t call = 0; call < 12; ++call) {
                fillTestSignal(in, 11, call * 512);
                if (call == 4)
                    (c.right ? in.right : in.left)[c.frame] = k == 0 ? c.bad : 0.0f;
                StereoBuffer& to = c.inPlace ? in : out;
                ASSERT_EQ(processStereo(p, in, to), CLAP_PROCESS_CONTINUE);
                for (const auto* channel : { &to.left, &to.right }) {
                    ASSERT_TRUE(allSamplesNormal(*channel)) << "call " << call;
                    outputs[k].insert(outputs[k].end(), channel->begin(), channel->end());
                }
            }
        }
        EXPECT_TRUE(sameBits(outputs[0], outputs[1]));
    }
}
