/*
 * Keeps a loaded plug-in running from a single loop that plays the host's main thread and audio
 * thread in turn. The constructor fills in the clap.gui and clap.timer-support callbacks, which
 * find their GuiHost through a list of live instances and note timers, requests and counts there.
 * step() acts on what they noted, and audio blocks or flushes bring the plug-in's parameter events
 * into one record. pumpFor() and pumpUntil() repeat step() with short sleeps, so nothing in the
 * plug-in advances unless a test pumps.
 */
#include "GuiHost.hpp"

#include "ParameterModel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kelvane_test {

namespace th = kelvane::testhost;

namespace {

constexpr uint32_t kBlockFrames = 256;
constexpr double kSampleRate = 48000.0;

// The shared host keeps host_data for itself; the extension callbacks find
// their GuiHost by the clap_host_t it owns.
std::vector<GuiHost*>& liveHosts()
{
    // Built on first use and not locked, so hosts must be created, destroyed and called back on
    // one thread.
    static std::vector<GuiHost*> hosts;
    return hosts;
}

} // namespace

std::string toString(const EditEvent& e)
{
    char buf[64];
    switch (e.kind) {
    case EditEvent::Begin:
        std::snprintf(buf, sizeof buf, "begin(%u)", e.id);
        break;
    case EditEvent::End:
        std::snprintf(buf, sizeof buf, "end(%u)", e.id);
        break;
    default:
        // Six significant digits: 0.1234567 prints as 0.123457.
        std::snprintf(buf, sizeof buf, "value(%u, %.6g)", e.id, e.value);
        break;
    }
    return buf;
}

std::function<float(int64_t)> sine(double hz, double amplitude)
{
    constexpr double kPi = 3.14159265358979323846;
    return [hz, amplitude](int64_t frame) {
        // The phase comes from the absolute frame index, so the wave runs on across block edges.
        // At 1000 Hz a period is 48 frames, and frame 12 gives the full amplitude.
        return static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(frame) / kSampleRate));
    };
}

std::string toString(const std::vector<EditEvent>& events)
{
    std::string s = "[";
    for (size_t i = 0; i < events.size(); ++i)
        s += (i != 0 ? ", " : "") + toString(events[i]);
    return s + "]";
}

GuiHost* GuiHost::self(const clap_host_t* host)
{
    for (GuiHost* g : liveHosts())
        if (g->host_.host() == host)
            return g;
    // Without a GuiHost the callback has nowhere to record an error, so the program stops here.
    std::fprintf(stderr, "GuiHost: callback from an unknown host\n");
    std::abort();
}

GuiHost::GuiHost()
    : in_(kBlockFrames), out_(kBlockFrames)
{
    // Registered before the callbacks are offered, since self() aborts for a host that is not in
    // the list.
    liveHosts().push_back(this);
    // The callbacks are plain C function pointers, so these lambdas can't capture this and look
    // the instance up from their host argument.
    hostGui_.resize_hints_changed = [](const clap_host_t* h) { ++self(h)->resizeHintsChanged; };
    hostGui_.request_resize = [](const clap_host_t* h, uint32_t w, uint32_t hh) {
        GuiHost* me = self(h);
        // Recorded before the decision, so refused requests show up too.
        me->resizeRequests.emplace_back(w, hh);
        return me->onRequestResize ? me->onRequestResize(w, hh) : false;
    };
    hostGui_.request_show = [](const clap_host_t* h) {
        ++self(h)->showRequests;
        return false;
    };
    hostGui_.request_hide = [](const clap_host_t* h) {
        ++self(h)->hideRequests;
        return false;
    };
    hostGui_.closed = [](const clap_host_t* h, bool) { ++self(h)->closedCalls; };

    hostTimer_.register_timer = [](const clap_host_t* h, uint32_t periodMs, clap_id* id) {
        GuiHost* me = self(h);
        me->lastTimerPeriod_ = periodMs;
        // A period of 0 would spin the loop; a host may pick its own minimum.
        const uint32_t period = periodMs < 1 ? 1 : periodMs;
        *id = me->nextTimerId_++;
        // The first call is due one full period after registration, not at once.
        me->timers_.push_back({*id, period, std::chrono::steady_clock::now() + std::chrono::milliseconds(period)});
        return true;
    };
    hostTimer_.unregister_timer = [](const clap_host_t* h, clap_id id) {
        GuiHost* me = self(h);
        for (auto it = me->timers_.begin(); it != me->timers_.end(); ++it)
            if (it->id == id) {
                me->timers_.erase(it);
                return true;
            }
        return false;
    };
    host_.setExtension(CLAP_EXT_GUI, &hostGui_);
    host_.setExtension(CLAP_EXT_TIMER_SUPPORT, &hostTimer_);
    // Both requests only set a flag. step() answers later, so the plug-in is not entered again
    // from inside its own call.
    host_.onRequestCallback = [this] { callbackRequested_ = true; };
    host_.onRequestFlush = [this] { flushRequested_ = true; };
}

GuiHost::~GuiHost()
{
    // The plug-in goes before the module that holds its code, and both go before the list entry,
    // because a plug-in being destroyed may still call back, for instance to unregister its timer.
    plugin_.reset();
    module_.reset();
    auto& hosts = liveHosts();
    for (auto it = hosts.begin(); it != hosts.end(); ++it)
        if (*it == this) {
            hosts.erase(it);
            break;
        }
}

const clap_plugin_t* GuiHost::plugin() const
{
    return plugin_ ? plugin_->plugin() : nullptr;
}

bool GuiHost::load(const std::string& modulePath, const std::vector<uint8_t>& restoreState)
{
    module_ = std::make_unique<th::ClapModule>(modulePath);
    if (!module_->ok()) {
        error_ = module_->error();
        return false;
    }
    plugin_ = std::make_unique<th::ClapPlugin>(*module_, host_);
    if (!plugin_->ok()) {
        error_ = "create_plugin or init failed";
        return false;
    }
    gui_ = plugin_->extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    // May be null, unlike gui_: step() then makes no timer calls.
    timer_ = plugin_->extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    if (gui_ == nullptr) {
        error_ = "the plug-in offers no clap.gui";
        return false;
    }
    // The largest block announced here equals the size of in_ and out_ and the length
    // processBlock() fills; change them together through kBlockFrames.
    if (!plugin_->activate(kSampleRate, 1, kBlockFrames) || !plugin_->startProcessing()) {
        error_ = "activate or start_processing failed";
        return false;
    }
    if (!restoreState.empty() && !plugin_->loadState(restoreState)) {
        error_ = "clap.state load of the saved chunk failed";
        return false;
    }
    return true;
}

void GuiHost::queueParamValue(uint32_t id, double value)
{
    th::ParamEvent e;
    e.id = id;
    e.value = value;
    pendingIn_.push_back(e);
}

void GuiHost::processBlock()
{
    // A quiet square wave keeps the meters and the analyzer busy, as in a session.
    for (uint32_t i = 0; i < kBlockFrames; ++i) {
        const int64_t frame = plugin_->steadyTime + i;
        // The default is 48 frames up and 48 down, a 500 Hz square wave at 48 kHz.
        const float v = inputSignal ? inputSignal(frame) : ((frame % 96) < 48 ? 0.1f : -0.1f);
        in_.left[i] = v;
        in_.right[i] = v;
    }
    std::vector<th::OutputEvent> out;
    th::processStereo(*plugin_, in_, out_, pendingIn_, &out);
    // Cleared so that each queued change is sent once, by a block or by a flush, whichever comes
    // first.
    pendingIn_.clear();
    record(out);
}

void GuiHost::flush()
{
    std::vector<th::OutputEvent> out;
    plugin_->flushParams(pendingIn_, &out);
    pendingIn_.clear();
    ++flushes;
    record(out);
}

void GuiHost::record(const std::vector<th::OutputEvent>& out)
{
    for (const th::OutputEvent& e : out) {
        switch (e.type) {
        case CLAP_EVENT_PARAM_GESTURE_BEGIN:
            events.push_back({EditEvent::Begin, e.id, 0.0});
            break;
        case CLAP_EVENT_PARAM_GESTURE_END:
            events.push_back({EditEvent::End, e.id, 0.0});
            break;
        case CLAP_EVENT_PARAM_VALUE:
            events.push_back({EditEvent::Value, e.id, e.value});
            break;
        default:
            break;
        }
    }
}

void GuiHost::step()
{
    if (!plugin_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // A copy: a timer callback may register or unregister timers.
    const std::vector<Timer> due = timers_;
    if (timerPhase)
        timerPhase(true);
    for (const Timer& t : due) {
        if (t.due > now)
            continue;
        // The next due time is set before the call and counts from now, so missed periods are not
        // made up: a 16 ms timer reached 50 ms late fires once, then again 16 ms on. The search
        // goes through timers_ because due is only a copy.
        for (Timer& live : timers_)
            if (live.id == t.id)
                live.due = now + std::chrono::milliseconds(live.periodMs);
        if (timer_ != nullptr) {
            ++timerCalls;
            timer_->on_timer(plugin(), t.id);
        }
    }
    if (timerPhase)
        timerPhase(false);
    if (callbackRequested_) {
        // Cleared before the call, so a request made from within on_main_thread stays set for the
        // next step.
        callbackRequested_ = false;
        plugin()->on_main_thread(plugin());
    }
    const bool processing = plugin_->processing() && processAudio;
    for (int i = 0; i < blocksPerStep && processing; ++i)
        processBlock();
    // A host that processes answers a flush request with its next block.
    if (flushRequested_) {
        flushRequested_ = false;
        if (!processing)
            flush();
    }
    if (idleHook)
        idleHook();
}

void GuiHost::pumpFor(int milliseconds)
{
    // The clock is checked between steps only, so a slow step can overrun the end; 0 milliseconds
    // runs no step.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// With a 3000 ms timeout and a 16 ms timer, 187 more timer calls are needed. The period is the
// first timer's, while the calls of every timer count. With no timer registered yet the target is
// the count already reached, so one that appears later does not lengthen the wait.
GuiHost::Deadline::Deadline(const GuiHost& host, int timeoutMs)
    : host_(host),
      end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)),
      timerCallsAtEnd_(host.timerCalls +
                       (host.timers_.empty() ? 0 : static_cast<uint64_t>(timeoutMs) / std::max(host.timers_.front().periodMs, 1u)))
{
}

bool GuiHost::Deadline::passed() const
{
    // Without a timer (no editor open, or its timer gone) the clock alone.
    return std::chrono::steady_clock::now() >= end_ && (host_.timers_.empty() || host_.timerCalls >= timerCallsAtEnd_);
}

bool GuiHost::pumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    const Deadline deadline(*this, timeoutMs);
    // pred is tried before the first step, so a condition that already holds returns without
    // running the loop. It is tried again at the deadline, so it must bear repeated calls.
    while (!pred()) {
        if (deadline.passed())
            return pred();
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<EditEvent> GuiHost::takeEditorEvents()
{
    // Output ids follow directly after the input ids: with 10 inputs and 4 outputs they would be
    // 10 to 13. Only their Value events are dropped; gesture events stay whatever their id.
    const auto isOutput = [](uint32_t id) {
        return id >= kelvane::kInputParamCount && id < kelvane::kInputParamCount + kelvane::kOutputParamCount;
    };
    std::vector<EditEvent> out;
    for (const EditEvent& e : events)
        if (!(e.kind == EditEvent::Value && isOutput(e.id)))
            out.push_back(e);
    events.clear();
    return out;
}

} // namespace kelvane_test
