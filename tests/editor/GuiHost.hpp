// The host side an editor needs, on top of the project's CLAP test host: it
// runs the plug-in active and processing, offers clap.gui and
// clap.timer-support, calls the plug-in's timers from its loop, and records
// the editor's parameter events (gesture begin, value, gesture end). The
// plug-in hands the editor's events to the host from process() or from a
// parameter flush, which it asks for: the loop processes an audio block on
// every turn, or, when told to process no audio (a host whose transport is
// stopped), answers each request with a flush.
#pragma once

#include "ClapHost.hpp"

#include "clap/ext/gui.h"
#include "clap/ext/timer-support.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvane_test {

// One parameter event as the host received it from the plug-in.
struct EditEvent {
    enum Kind { Begin, Value, End } kind;
    uint32_t id;
    double value; // only for Value
};
std::string toString(const EditEvent& e);
std::string toString(const std::vector<EditEvent>& events);

// A sine for GuiHost::inputSignal, at the host's sample rate.
std::function<float(int64_t)> sine(double hz, double amplitude);

class GuiHost {
public:
    GuiHost();
    ~GuiHost();
    GuiHost(const GuiHost&) = delete;
    GuiHost& operator=(const GuiHost&) = delete;

    // Loads the module, creates the plug-in, activates it at 48 kHz and
    // starts processing, then hands it `restoreState` when not empty, as a
    // host reopening a project does. False with a reason in error().
    bool load(const std::string& modulePath, const std::vector<uint8_t>& restoreState = {});
    const std::string& error() const { return error_; }

    const clap_plugin_t* plugin() const;
    const clap_plugin_gui_t* gui() const { return gui_; }
    kelvane::testhost::ClapHost& clapHost() { return host_; }
    // The instance, for what a host does besides the editor (state).
    kelvane::testhost::ClapPlugin* clapPlugin() { return plugin_.get(); }

    // One turn of the host's loop: due timers, a requested main-thread
    // callback, one audio block, then the idle hook.
    void step();
    void pumpFor(int milliseconds);
    // The end of a wait: its time is up and the editor has had the idle
    // steps that time holds at its timer's rate. On a loaded machine a frame
    // of software OpenGL takes many times its usual time, and a wait by the
    // clock alone would end before the editor had run.
    class Deadline {
    public:
        Deadline(const GuiHost& host, int timeoutMs);
        bool passed() const;

    private:
        const GuiHost& host_;
        std::chrono::steady_clock::time_point end_;
        uint64_t timerCallsAtEnd_;
    };
    // Runs the loop until pred() holds or the deadline has passed; returns
    // pred().
    bool pumpUntil(const std::function<bool()>& pred, int timeoutMs);

    // A parameter change the host sends with the next audio block.
    void queueParamValue(uint32_t id, double value);

    // What the plug-in sent or asked for.
    std::vector<EditEvent> events;
    // The editor's parameter events of the record (the output parameters,
    // which the processor reports after every block and the editor never
    // edits, left out); clears the record.
    std::vector<EditEvent> takeEditorEvents();
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    int resizeHintsChanged = 0;
    int showRequests = 0;
    int hideRequests = 0;
    int closedCalls = 0;
    size_t activeTimers() const { return timers_.size(); }
    // Calls of the plug-in's timers (each one an idle step of the editor).
    uint64_t timerCalls = 0;
    uint32_t lastTimerPeriod() const { return lastTimerPeriod_; }

    // Called from every step (draining the host's own window events, say).
    std::function<void()> idleHook;
    // The input fed on both channels, from the frame's index since
    // processing began; without one, a quiet square wave.
    std::function<float(int64_t)> inputSignal;
    // False: the loop runs no audio blocks, so the plug-in takes in nothing
    // and hands its events over only in the flushes it asks for.
    bool processAudio = true;
    // Parameter flushes the loop made for the plug-in's requests.
    int flushes = 0;
    // Audio blocks of 256 frames per turn of the loop; a turn that redraws
    // the editor in software takes longer than one block lasts.
    int blocksPerStep = 1;
    // Called with true right before the plug-in's timers run in a step (the
    // editor's idle step and drawing) and with false right after.
    std::function<void(bool)> timerPhase;
    // Decides a request_resize; without one the host refuses.
    std::function<bool(uint32_t, uint32_t)> onRequestResize;

private:
    struct Timer {
        clap_id id;
        uint32_t periodMs;
        std::chrono::steady_clock::time_point due;
    };
    static GuiHost* self(const clap_host_t* host);
    void processBlock();
    void flush();
    void record(const std::vector<kelvane::testhost::OutputEvent>& out);

    kelvane::testhost::ClapHost host_;
    std::unique_ptr<kelvane::testhost::ClapModule> module_;
    std::unique_ptr<kelvane::testhost::ClapPlugin> plugin_;
    clap_host_gui_t hostGui_{};
    clap_host_timer_support_t hostTimer_{};
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_timer_support_t* timer_ = nullptr;
    bool callbackRequested_ = false;
    bool flushRequested_ = false;
    std::string error_;

    std::vector<Timer> timers_;
    clap_id nextTimerId_ = 1;
    uint32_t lastTimerPeriod_ = 0;

    std::vector<kelvane::testhost::ParamEvent> pendingIn_;
    kelvane::testhost::StereoBuffer in_, out_;
};

} // namespace kelvane_test
