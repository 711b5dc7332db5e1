// Values no range allows, handed to the built CLAP module the way hosts and
// project files hand them over: a state chunk holding "nan", "inf" and
// absurd numbers, and parameter events with NaN and infinities. The module
// keeps the values as given, and its output stays finite and normal.
#include "ClapTestSupport.hpp"

#include "ParameterModel.hpp"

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
