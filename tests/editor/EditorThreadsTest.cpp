// The CLAP module with its threads apart, as a host runs it: an audio thread
// that processes blocks and flushes parameters with automation all the time,
// and the main thread, which loads and saves states, takes editor edits, runs
// the editor's idle step and closes and reopens the editor meanwhile. Built
// with ThreadSanitizer (the tsan tree), the run fails on any value that
// crosses the two threads unsynchronised.
#include "EditorWindow.hpp"
#include "ParameterModel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace kelvane_test;
namespace th = kelvane::testhost;

namespace {

// The macro knob's centre in logical units.
constexpr double kMacroX = 480, kMacroY = 156;

// The host's audio thread: blocks of 256 frames with automation of the output
// gain and the upper crossover, every third call a parameter flush in place
// of a block (CLAP lets an active plug-in be flushed on the audio thread,
// never at the same time as a process call).
class AudioThread {
public:
    explicit AudioThread(th::ClapPlugin& plugin)
        : plugin_(plugin), thread_([this] { run(); }) {}
    ~AudioThread() { stop(); }

    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // What the plug-in handed the host; read after stop().
    std::vector<th::OutputEvent> events;
    int blocks = 0;

private:
    void run()
    {
        th::StereoBuffer in(256), out(256);
        for (uint32_t call = 0; !stop_; ++call) {
            for (uint32_t i = 0; i < 256; ++i)
                in.left[i] = in.right[i] = ((i / 24) % 2 == 0) ? 0.2f : -0.2f;
            const std::vector<th::ParamEvent> automation = {
                { 0, kelvane::kParamOutput, -12.0 + static_cast<double>(call % 24) },
                { 0, kelvane::kParamXhigh, 3000.0 + 10.0 * static_cast<double>(call % 50) },
            };
            if (call % 3 == 2) {
                plugin_.flushParams(automation, &events);
            } else {
                th::processStereo(plugin_, in, out, automation, &events);
                ++blocks;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    th::ClapPlugin& plugin_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(EditorThreads, StateLoadsEditorEditsAndProcessingRunOnTheirOwnThreads)
{
    EditorWindow w;
    // The audio runs on the thread below; the main loop neither processes
    // nor answers flush requests (a flush there could meet a process call).
    w.host.processAudio = false;
    ASSERT_TRUE(w.open(kelvane::testhost::clapModulePath())) << w.error();
    w.host.clapHost().onRequestFlush = nullptr;
    th::ClapPlugin& plugin = *w.host.clapPlugin();

    // Two states to load in turn, made before the audio thread starts.
    std::vector<uint8_t> chunks[2];
    plugin.flushParams({ { 0, kelvane::kParamMix, 30.0 }, { 0, kelvane::kParamXlow, 200.0 } });
    ASSERT_TRUE(plugin.saveState(chunks[0]));
    plugin.flushParams({ { 0, kelvane::kParamMix, 70.0 }, { 0, kelvane::kParamXlow, 120.0 } });
    ASSERT_TRUE(plugin.saveState(chunks[1]));
    w.takeEditorEvents();

    AudioThread audio(plugin);
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        w.dragVertical(kMacroX, kMacroY, round % 2 == 0 ? 30 : -30);
        w.settle(60);
        ASSERT_TRUE(plugin.loadState(chunks[round % 2]));
        w.settle(60);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(plugin.saveState(saved));
        if (round % 2 == 1) {
            w.close();
            ASSERT_TRUE(w.reopen()) << w.error();
        }
    }
    w.settle(60);
    audio.stop();

    // The run went through every path: blocks, the editor's gestures handed
    // over on the audio thread, and the last state load in force.
    EXPECT_GT(audio.blocks, 10);
    int begins = 0, ends = 0;
    for (const th::OutputEvent& e : audio.events) {
        begins += e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : 0;
        ends += e.type == CLAP_EVENT_PARAM_GESTURE_END ? 1 : 0;
    }
    EXPECT_EQ(begins, kRounds);
    EXPECT_EQ(ends, kRounds);
    EXPECT_EQ(plugin.paramValue(kelvane::kParamMix).value_or(-1), 70.0);
    EXPECT_EQ(plugin.paramValue(kelvane::kParamXlow).value_or(-1), 120.0);
}

} // namespace
