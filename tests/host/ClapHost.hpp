// A small CLAP host for tests: loads a .clap module the way a host does,
// creates plug-in instances against a host struct whose extensions the user
// can extend, and drives parameters, state and processing.
//
//   ClapModule module(path);              // dlopen/LoadLibrary, clap_entry, init
//   ClapHost host;                        // host struct, extension registry
//   ClapPlugin plugin(module, host);      // create_plugin + init
//   plugin.activate(48000, 1, 4096); plugin.startProcessing();
//   plugin.process(in, out, frames, events, &outputEvents);
//
// Further host extensions (for example clap.gui and clap.timer-support) are
// registered with ClapHost::setExtension before the plug-in is created; the
// main-thread callback request is delivered through ClapHost::onRequestCallback.
#pragma once

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/plugin-factory.h"
#include "clap/plugin.h"
#include "clap/process.h"
#include "clap/stream.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testhost {

// Path of the module under test: the environment variable
// KELVANE_CLAP_MODULE when set, else the path the test was built with.
std::string clapModulePath();

// A path as the platform's loader wants it (under wine, absolute Unix paths
// become Z:\ paths).
std::string nativeModulePath(const std::string& path);

// One loaded .clap module. init is called on load, deinit and unload when
// the object goes away. CLAP allows one init per loaded module, so keep one
// ClapModule per module path at a time (tests use sharedModule() from
// ClapTestSupport.hpp).
class ClapModule {
public:
    explicit ClapModule(const std::string& path);
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    bool ok() const { return entry_ != nullptr && initialised_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    const clap_plugin_entry_t* entry() const { return entry_; }
    const clap_plugin_factory_t* factory() const;
    const clap_plugin_descriptor_t* descriptor(uint32_t index = 0) const;

    // Calls deinit early (the destructor then only unloads).
    void deinit();

private:
    std::string path_;
    std::string error_;
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    bool initialised_ = false;
};

// The host side handed to create_plugin. It always offers clap.params
// (rescan requests are recorded), clap.latency, clap.state and
// clap.thread-check; more extensions can be added by id.
class ClapHost {
public:
    ClapHost();
    ClapHost(const ClapHost&) = delete;
    ClapHost& operator=(const ClapHost&) = delete;

    const clap_host_t* host() const { return &host_; }

    // The ClapHost behind a clap_host_t the plug-in passes to a host
    // extension's callback, and a pointer free for the extension's own state.
    static ClapHost* from(const clap_host_t* host) { return static_cast<ClapHost*>(host->host_data); }
    void* userData = nullptr;

    // Registry of host extensions by id; nullptr removes one. Extensions set
    // here are seen by plug-ins that query them afterwards.
    void setExtension(const std::string& id, const void* extension);
    const void* extension(const std::string& id) const;

    // Hooks for the host callbacks; the counters below count every call.
    std::function<void()> onRequestCallback;
    std::function<void()> onRequestRestart;
    std::function<void()> onRequestProcess;
    std::function<void()> onRequestFlush; // clap.params request_flush

    // The thread that counts as the main thread (the constructing thread
    // unless changed). A thread counts as the audio thread while it is inside
    // ClapPlugin's process, start/stop_processing or reset.
    std::thread::id mainThread = std::this_thread::get_id();
    static bool onAudioThread();

    // Set by the plug-in's request_callback; ClapPlugin::runMainThreadCallback
    // clears it and calls the plug-in's on_main_thread.
    bool callbackPending = false;

    // What the plug-in asked of the host.
    std::vector<std::string> queriedExtensions;
    std::vector<clap_param_rescan_flags> paramRescans;
    std::vector<clap_id> paramClears;
    int paramFlushRequests = 0;
    int latencyChanges = 0;
    int stateDirtyMarks = 0;
    int callbackRequests = 0;
    int restartRequests = 0;
    int processRequests = 0;

private:
    static const ClapHost* self(const clap_host_t* host);

    clap_host_t host_;
    std::map<std::string, const void*> extensions_;
    clap_host_params_t params_;
    clap_host_latency_t latency_;
    clap_host_state_t state_;
    clap_host_thread_check_t threadCheck_;
};

// A host output stream with a configurable behaviour per write call.
struct OutputStream {
    std::vector<uint8_t> data;
    uint64_t maxPerWrite = 0;     // 0: take everything offered
    int failOnCall = -1;          // this call (0-based) returns failResult
    int64_t failResult = -1;
    std::vector<uint64_t> offered; // sizes offered per call

    clap_ostream_t stream();

private:
    static int64_t CLAP_ABI write(const clap_ostream_t* s, const void* buffer, uint64_t size);
};

// A host input stream over a byte sequence with a configurable read size.
struct InputStream {
    std::vector<uint8_t> data;
    uint64_t maxPerRead = 0;       // 0: as much as asked
    int failOnCall = -1;           // this call (0-based) returns -1
    uint64_t position = 0;
    int calls = 0;

    clap_istream_t stream();

private:
    static int64_t CLAP_ABI read(const clap_istream_t* s, void* buffer, uint64_t size);
};

struct ParamEvent {
    uint32_t time = 0;
    clap_id id = 0;
    double value = 0.0;
    uint16_t space = CLAP_CORE_EVENT_SPACE_ID; // the header's event space
};

// An event the plug-in pushed to the host during process or flush.
struct OutputEvent {
    uint16_t type = 0;
    uint32_t time = 0;
    uint32_t flags = 0;
    clap_id id = CLAP_INVALID_ID;   // for parameter value and gesture events
    double value = 0.0;             // for parameter value events
};

// Input events for one process or flush call, sorted by time as CLAP wants.
class InputEvents {
public:
    explicit InputEvents(const std::vector<ParamEvent>& events = {});
    const clap_input_events_t* get() const { return &list_; }

private:
    static uint32_t CLAP_ABI size(const clap_input_events_t* list);
    static const clap_event_header_t* CLAP_ABI at(const clap_input_events_t* list, uint32_t index);

    std::vector<clap_event_param_value_t> events_;
    clap_input_events_t list_;
};

class OutputEvents {
public:
    explicit OutputEvents(std::vector<OutputEvent>* sink);
    const clap_output_events_t* get() const { return &list_; }

private:
    static bool CLAP_ABI tryPush(const clap_output_events_t* list, const clap_event_header_t* event);

    std::vector<OutputEvent>* sink_;
    clap_output_events_t list_;
};

// One plug-in instance created from a module's factory.
class ClapPlugin {
public:
    // Creates the plug-in with the id (default: the module's first
    // descriptor) and calls init. ok() tells whether both succeeded.
    ClapPlugin(ClapModule& module, ClapHost& host, const char* pluginId = nullptr);
    ~ClapPlugin(); // stops processing, deactivates and destroys as needed
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    bool ok() const { return plugin_ != nullptr && initialised_; }
    const clap_plugin_t* plugin() const { return plugin_; }
    ClapHost& host() const { return host_; }

    const void* extension(const char* id) const;
    template <class T> const T* extension(const char* id) const { return static_cast<const T*>(extension(id)); }

    const clap_plugin_params_t* params() const { return params_; }
    const clap_plugin_state_t* state() const { return state_; }
    const clap_plugin_audio_ports_t* audioPorts() const { return audioPorts_; }
    const clap_plugin_latency_t* latency() const { return latency_; }

    // Lifecycle.
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    // Calls on_main_thread if the plug-in asked for it; returns whether it did.
    bool runMainThreadCallback();
    bool active() const { return active_; }
    bool processing() const { return processing_; }

    // Parameters (by id).
    uint32_t paramCount() const;
    std::optional<clap_param_info_t> paramInfo(uint32_t index) const;
    std::optional<double> paramValue(clap_id id) const;
    std::optional<std::string> valueToText(clap_id id, double value) const;
    std::optional<double> textToValue(clap_id id, const std::string& text) const;
    void flushParams(const std::vector<ParamEvent>& events, std::vector<OutputEvent>* outEvents = nullptr);

    // State.
    bool saveState(OutputStream& out);
    bool saveState(std::vector<uint8_t>& bytes); // in one write
    bool loadState(InputStream& in);
    bool loadState(const std::vector<uint8_t>& bytes, uint64_t maxPerRead = 0);

    // Processing of 32-bit channels; outputs may be the input buffers.
    clap_process_status process(float* const* inputs, uint32_t inChannels, float* const* outputs,
                                uint32_t outChannels, uint32_t frames,
                                const std::vector<ParamEvent>& events = {},
                                std::vector<OutputEvent>* outEvents = nullptr);
    int64_t steadyTime = 0; // advanced by every process call

private:
    ClapHost& host_;
    const clap_plugin_t* plugin_ = nullptr;
    bool initialised_ = false;
    bool active_ = false;
    bool processing_ = false;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_audio_ports_t* audioPorts_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
};

// Stereo buffers for tests: two channels of `frames` samples.
struct StereoBuffer {
    explicit StereoBuffer(uint32_t frames = 0, float fill = 0.0f);
    void resize(uint32_t frames, float fill = 0.0f);
    uint32_t frames() const { return static_cast<uint32_t>(left.size()); }
    float* const* channels() { ptr[0] = left.data(); ptr[1] = right.data(); return ptr; }

    std::vector<float> left, right;

private:
    float* ptr[2] = { nullptr, nullptr };
};

// Stereo processing with separate (or the same, for in place) buffers.
clap_process_status processStereo(ClapPlugin& plugin, StereoBuffer& in, StereoBuffer& out,
                                  const std::vector<ParamEvent>& events = {},
                                  std::vector<OutputEvent>* outEvents = nullptr);

} // namespace kelvane::testhost
