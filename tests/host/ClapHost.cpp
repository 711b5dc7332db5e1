/*
 * Loads a CLAP module, acts as its host and drives plug-in instances through CLAP's plain C
 * function tables. ClapModule resolves the entry and yields the factory; ClapPlugin uses it with
 * ClapHost's struct to create an instance, then forwards lifecycle, parameter, state and process
 * calls. Calls back from the plug-in find their C++ object through the host_data or ctx pointer in
 * the table, so these objects must stay at one address while in use. A thread-local flag, raised
 * around the audio-side calls, feeds the thread-check extension. Module and host must both outlive
 * the plug-ins made from them.
 */
#include "ClapHost.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef KELVANE_TEST_CLAP_MODULE
#define KELVANE_TEST_CLAP_MODULE ""
#endif

namespace kelvane::testhost {

namespace {
// One flag per thread, so a process call on a worker thread does not make the main thread look
// like the audio thread.
thread_local bool tOnAudioThread = false;

// Marks the calling thread as the audio thread for one scope.
struct AudioThreadScope {
    // The destructor clears the flag instead of restoring an earlier value, so scopes must not be
    // nested: the end of the inner one would end the outer one too.
    AudioThreadScope() { tOnAudioThread = true; }
    ~AudioThreadScope() { tOnAudioThread = false; }
};
} // namespace

bool ClapHost::onAudioThread()
{
    return tOnAudioThread;
}

std::string clapModulePath()
{
    // A variable that is set but empty counts as unset and falls through to the built-in path.
    if (const char* env = std::getenv("KELVANE_CLAP_MODULE"); env != nullptr && env[0] != '\0')
        return env;
    return KELVANE_TEST_CLAP_MODULE;
}

std::string nativeModulePath(const std::string& path)
{
#ifdef _WIN32
    // Wine maps the Unix root to drive Z:; a native Windows path passes
    // through unchanged.
    if (!path.empty() && path[0] == '/') {
        // For example, /tmp/a.clap becomes Z:/tmp/a.clap and then Z:\tmp\a.clap.
        std::string p = "Z:" + path;
        std::replace(p.begin(), p.end(), '/', '\\');
        return p;
    }
#endif
    return path;
}

// ---------------------------------------------------------------------------
// Module

ClapModule::ClapModule(const std::string& path)
    : path_(nativeModulePath(path))
{
#ifdef _WIN32
    HMODULE h = LoadLibraryA(path_.c_str());
    if (h == nullptr) {
        error_ = "LoadLibrary failed for " + path_ + " (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    handle_ = reinterpret_cast<void*>(h);
    entry_ = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(h, "clap_entry"));
#else
    // RTLD_NOW resolves all symbols here, so a missing dependency fails at load and not in the
    // middle of a test. RTLD_LOCAL keeps the module's symbols out of the lookup for libraries
    // loaded later.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror may return null, and a std::string must not be built from a null pointer.
        const char* e = dlerror();
        error_ = "dlopen failed: " + std::string(e != nullptr ? e : "?");
        return;
    }
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
#endif
    // The failure paths from here on leave handle_ set, so the destructor still unloads the
    // library.
    if (entry_ == nullptr) {
        error_ = "no clap_entry symbol in " + path_;
        return;
    }
    if (!clap_version_is_compatible(entry_->clap_version)) {
        error_ = "incompatible CLAP version";
        // With entry_ null, ok() is false, and neither factory() nor deinit() calls into a module
        // whose struct layout may differ.
        entry_ = nullptr;
        return;
    }
    // When init fails, entry_ stays set but initialised_ is false, so deinit is not called for an
    // init that did not succeed. This is why ok() tests both.
    initialised_ = entry_->init(path_.c_str());
    if (!initialised_)
        error_ = "clap_entry.init failed";
}

ClapModule::~ClapModule()
{
    // The entry's deinit code lives in the library, so it has to run before the unload.
    deinit();
    if (handle_ != nullptr) {
#ifdef _WIN32
        FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
    }
}

void ClapModule::deinit()
{
    // Clearing the flag makes a second call do nothing. It also turns ok() false, so factory() and
    // descriptor() return null from then on.
    if (initialised_ && entry_ != nullptr)
        entry_->deinit();
    initialised_ = false;
}

const clap_plugin_factory_t* ClapModule::factory() const
{
    // CLAP allows get_factory only between init and deinit, which is the span ok() covers.
    if (!ok())
        return nullptr;
    return static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

const clap_plugin_descriptor_t* ClapModule::descriptor(uint32_t index) const
{
    const clap_plugin_factory_t* f = factory();
    // The count is asked for first, so an index past the end gives null without reaching the
    // plug-in's own lookup.
    if (f == nullptr || index >= f->get_plugin_count(f))
        return nullptr;
    return f->get_plugin_descriptor(f, index);
}

// ---------------------------------------------------------------------------
// Host

const ClapHost* ClapHost::self(const clap_host_t* host)
{
    // Reverses the host_data assignment in the constructor. The result is const, so callbacks that
    // record something cast that away.
    return static_cast<const ClapHost*>(host->host_data);
}

ClapHost::ClapHost()
{
    host_.clap_version = CLAP_VERSION;
    // The struct points back to this object, which is why ClapHost cannot be copied: a copy's
    // callbacks would still write to the original.
    host_.host_data = this;
    host_.name = "kelvane-test-host";
    host_.vendor = "vornap";
    host_.url = "";
    host_.version = "1.0";
    host_.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
        auto* me = const_cast<ClapHost*>(self(h));
        // The query is logged before the lookup, so ids the host does not offer are recorded as
        // well. A null id is logged as an empty string and answered with null.
        me->queriedExtensions.emplace_back(id != nullptr ? id : "");
        return id != nullptr ? me->extension(id) : nullptr;
    };
    host_.request_restart = [](const clap_host_t* h) {
        auto* me = const_cast<ClapHost*>(self(h));
        ++me->restartRequests;
        if (me->onRequestRestart)
            me->onRequestRestart();
    };
    host_.request_process = [](const clap_host_t* h) {
        auto* me = const_cast<ClapHost*>(self(h));
        ++me->processRequests;
        if (me->onRequestProcess)
            me->onRequestProcess();
    };
    host_.request_callback = [](const clap_host_t* h) {
        auto* me = const_cast<ClapHost*>(self(h));
        ++me->callbackRequests;
        // The flag is set before the hook runs, so a hook may call runMainThreadCallback at once.
        // Several requests before the next run leave one pending callback, while the counter
        // counts each of them.
        me->callbackPending = true;
        if (me->onRequestCallback)
            me->onRequestCallback();
    };

    params_.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) {
        const_cast<ClapHost*>(self(h))->paramRescans.push_back(flags);
    };
    params_.clear = [](const clap_host_t* h, clap_id id, clap_param_clear_flags) {
        const_cast<ClapHost*>(self(h))->paramClears.push_back(id);
    };
    params_.request_flush = [](const clap_host_t* h) {
        auto* me = const_cast<ClapHost*>(self(h));
        ++me->paramFlushRequests;
        if (me->onRequestFlush)
            me->onRequestFlush();
    };
    latency_.changed = [](const clap_host_t* h) { ++const_cast<ClapHost*>(self(h))->latencyChanges; };
    state_.mark_dirty = [](const clap_host_t* h) { ++const_cast<ClapHost*>(self(h))->stateDirtyMarks; };
    threadCheck_.is_main_thread = [](const clap_host_t* h) {
        // The thread id alone is not enough, because tests often run audio calls on the main
        // thread. Inside process on that thread the id matches but the flag is set, so the answer
        // is no; after the call it is yes again.
        return std::this_thread::get_id() == self(h)->mainThread && !tOnAudioThread;
    };
    threadCheck_.is_audio_thread = [](const clap_host_t*) { return tOnAudioThread; };

    // The built-in tables go through the same registry as added ones, so a test can replace or
    // remove them by id.
    setExtension(CLAP_EXT_PARAMS, &params_);
    setExtension(CLAP_EXT_LATENCY, &latency_);
    setExtension(CLAP_EXT_STATE, &state_);
    setExtension(CLAP_EXT_THREAD_CHECK, &threadCheck_);
}

void ClapHost::setExtension(const std::string& id, const void* ext)
{
    // The registry keeps the bare pointer, so the caller's struct must live as long as a plug-in
    // may use it. Setting an id again replaces its entry.
    if (ext == nullptr)
        extensions_.erase(id);
    else
        extensions_[id] = ext;
}

const void* ClapHost::extension(const std::string& id) const
{
    const auto it = extensions_.find(id);
    return it != extensions_.end() ? it->second : nullptr;
}

// ---------------------------------------------------------------------------
// Streams

clap_ostream_t OutputStream::stream()
{
    return clap_ostream_t{ this, &OutputStream::write };
}

int64_t CLAP_ABI OutputStream::write(const clap_ostream_t* s, const void* buffer, uint64_t size)
{
    auto* me = static_cast<OutputStream*>(s->ctx);
    // The number of sizes logged so far is the 0-based index of this call. With failOnCall at 1,
    // the first write succeeds and the second logs its size, stores nothing and returns
    // failResult.
    const int call = static_cast<int>(me->offered.size());
    me->offered.push_back(size);
    if (call == me->failOnCall)
        return me->failResult;
    // With maxPerWrite at 4 and 10 bytes offered, 4 are stored and 4 is returned; the plug-in must
    // offer the other 6 again.
    const uint64_t n = me->maxPerWrite != 0 ? std::min(size, me->maxPerWrite) : size;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    me->data.insert(me->data.end(), bytes, bytes + n);
    return static_cast<int64_t>(n);
}

clap_istream_t InputStream::stream()
{
    return clap_istream_t{ this, &InputStream::read };
}

int64_t CLAP_ABI InputStream::read(const clap_istream_t* s, void* buffer, uint64_t size)
{
    auto* me = static_cast<InputStream*>(s->ctx);
    const int call = me->calls++;
    if (call == me->failOnCall)
        return -1;
    // With 10 bytes of data and position 8, a request for 16 yields 2, and the next one yields 0,
    // which is the end of the stream. The subtraction is unsigned, so position must not exceed the
    // data size.
    uint64_t n = std::min<uint64_t>(size, me->data.size() - me->position);
    if (me->maxPerRead != 0)
        n = std::min(n, me->maxPerRead);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (n != 0)
        std::memcpy(buffer, me->data.data() + me->position, static_cast<size_t>(n));
    me->position += n;
    return static_cast<int64_t>(n);
}

// ---------------------------------------------------------------------------
// Events

InputEvents::InputEvents(const std::vector<ParamEvent>& events)
{
    events_.reserve(events.size());
    for (const ParamEvent& e : events) {
        clap_event_param_value_t v{};
        // The size covers the whole event, not just the header, since receivers check it before
        // they cast the header to the full type.
        v.header.size = sizeof(clap_event_param_value_t);
        v.header.time = e.time;
        v.header.space_id = e.space;
        v.header.type = CLAP_EVENT_PARAM_VALUE;
        v.header.flags = 0;
        v.param_id = e.id;
        v.cookie = nullptr;
        // In CLAP -1 is the wildcard, so the value addresses the parameter as a whole and not a
        // single note, port, channel or key.
        v.note_id = -1;
        v.port_index = -1;
        v.channel = -1;
        v.key = -1;
        v.value = e.value;
        events_.push_back(v);
    }
    // The stable sort keeps the caller's order among events of equal time, so of two values for
    // one parameter at the same frame the later one in the list is still delivered last.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const auto& a, const auto& b) { return a.header.time < b.header.time; });
    // The list points at this object, so use the object where it was built: a copy's list would
    // still read the original.
    list_.ctx = this;
    list_.size = &InputEvents::size;
    list_.get = &InputEvents::at;
}

uint32_t CLAP_ABI InputEvents::size(const clap_input_events_t* list)
{
    return static_cast<uint32_t>(static_cast<const InputEvents*>(list->ctx)->events_.size());
}

const clap_event_header_t* CLAP_ABI InputEvents::at(const clap_input_events_t* list, uint32_t index)
{
    const auto* me = static_cast<const InputEvents*>(list->ctx);
    // The pointer leads into events_, which does not change after construction, so it stays valid
    // while this object lives.
    return index < me->events_.size() ? &me->events_[index].header : nullptr;
}

OutputEvents::OutputEvents(std::vector<OutputEvent>* sink)
    : sink_(sink)
{
    list_.ctx = this;
    list_.try_push = &OutputEvents::tryPush;
}

bool CLAP_ABI OutputEvents::tryPush(const clap_output_events_t* list, const clap_event_header_t* event)
{
    auto* me = static_cast<const OutputEvents*>(list->ctx);
    if (event == nullptr)
        return false;
    OutputEvent e;
    e.type = event->type;
    e.time = event->time;
    e.flags = event->flags;
    // Type numbers have these meanings only in the core space. Other events are still recorded,
    // with the id left at CLAP_INVALID_ID and the value at 0. The size checks keep the casts from
    // reading past a short event.
    if (event->space_id == CLAP_CORE_EVENT_SPACE_ID) {
        if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value_t)) {
            const auto* p = reinterpret_cast<const clap_event_param_value_t*>(event);
            e.id = p->param_id;
            e.value = p->value;
        } else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
                   && event->size >= sizeof(clap_event_param_gesture_t)) {
            e.id = reinterpret_cast<const clap_event_param_gesture_t*>(event)->param_id;
        }
    }
    // Without a sink the event is dropped but still reported as accepted, so the plug-in does not
    // take the host's queue for full.
    if (me->sink_ != nullptr)
        me->sink_->push_back(e);
    return true;
}

// ---------------------------------------------------------------------------
// Plug-in instance

ClapPlugin::ClapPlugin(ClapModule& module, ClapHost& host, const char* pluginId)
    : host_(host)
{
    // Each early return leaves ok() false. If create_plugin worked but init failed, plugin_ stays
    // set so that the destructor still destroys the instance.
    const clap_plugin_factory_t* f = module.factory();
    if (f == nullptr)
        return;
    if (pluginId == nullptr) {
        const clap_plugin_descriptor_t* d = module.descriptor(0);
        if (d == nullptr)
            return;
        pluginId = d->id;
    }
    plugin_ = f->create_plugin(f, host.host(), pluginId);
    if (plugin_ == nullptr)
        return;
    initialised_ = plugin_->init(plugin_);
    if (!initialised_)
        return;
    // CLAP allows get_extension only once init has been called. An extension the plug-in lacks
    // stays null, which most of the helpers below test for.
    params_ = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    state_ = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    audioPorts_ = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    latency_ = extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
}

ClapPlugin::~ClapPlugin()
{
    if (plugin_ == nullptr)
        return;
    // CLAP wants this order: stop processing, deactivate, destroy.
    if (processing_)
        stopProcessing();
    if (active_)
        deactivate();
    plugin_->destroy(plugin_);
}

const void* ClapPlugin::extension(const char* id) const
{
    return plugin_ != nullptr ? plugin_->get_extension(plugin_, id) : nullptr;
}

bool ClapPlugin::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    // A failed activation leaves active_ false, so the destructor does not deactivate. The
    // lifecycle calls use plugin_ directly, so check ok() before them.
    active_ = plugin_->activate(plugin_, sampleRate, minFrames, maxFrames);
    return active_;
}

void ClapPlugin::deactivate()
{
    if (processing_)
        stopProcessing();
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool ClapPlugin::startProcessing()
{
    // The scope lasts until the function returns, so thread checks made by the plug-in during the
    // call report the audio thread.
    const AudioThreadScope audio;
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

void ClapPlugin::stopProcessing()
{
    const AudioThreadScope audio;
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

void ClapPlugin::reset()
{
    const AudioThreadScope audio;
    plugin_->reset(plugin_);
}

bool ClapPlugin::runMainThreadCallback()
{
    if (!host_.callbackPending)
        return false;
    // Cleared before the call, so a request made from within on_main_thread stays pending for the
    // next run.
    host_.callbackPending = false;
    plugin_->on_main_thread(plugin_);
    return true;
}

uint32_t ClapPlugin::paramCount() const
{
    return params_ != nullptr ? params_->count(plugin_) : 0;
}

std::optional<clap_param_info_t> ClapPlugin::paramInfo(uint32_t index) const
{
    clap_param_info_t info{};
    if (params_ == nullptr || !params_->get_info(plugin_, index, &info))
        return std::nullopt;
    return info;
}

std::optional<double> ClapPlugin::paramValue(clap_id id) const
{
    double v = 0.0;
    // An empty result means the query was refused or the extension is missing, which keeps it
    // apart from a real value of 0.
    if (params_ == nullptr || !params_->get_value(plugin_, id, &v))
        return std::nullopt;
    return v;
}

std::optional<std::string> ClapPlugin::valueToText(clap_id id, double value) const
{
    char text[CLAP_NAME_SIZE] = {};
    if (params_ == nullptr || !params_->value_to_text(plugin_, id, value, text, sizeof(text)))
        return std::nullopt;
    // Ends the text even if the plug-in filled the whole buffer.
    text[sizeof(text) - 1] = '\0';
    return std::string(text);
}

std::optional<double> ClapPlugin::textToValue(clap_id id, const std::string& text) const
{
    double v = 0.0;
    if (params_ == nullptr || !params_->text_to_value(plugin_, id, text.c_str(), &v))
        return std::nullopt;
    return v;
}

void ClapPlugin::flushParams(const std::vector<ParamEvent>& events, std::vector<OutputEvent>* outEvents)
{
    // Runs without the audio scope, as CLAP expects a flush of an inactive plug-in on the main
    // thread. Both lists live only for this call, and the plug-in must offer clap.params.
    const InputEvents in(events);
    const OutputEvents out(outEvents);
    params_->flush(plugin_, in.get(), out.get());
}

bool ClapPlugin::saveState(OutputStream& out)
{
    const clap_ostream_t s = out.stream();
    return state_ != nullptr && state_->save(plugin_, &s);
}

bool ClapPlugin::saveState(std::vector<uint8_t>& bytes)
{
    OutputStream out;
    const bool ok = saveState(out);
    // The bytes are replaced even when saving fails; they then hold whatever was written before
    // the failure.
    bytes = std::move(out.data);
    return ok;
}

bool ClapPlugin::loadState(InputStream& in)
{
    const clap_istream_t s = in.stream();
    return state_ != nullptr && state_->load(plugin_, &s);
}

bool ClapPlugin::loadState(const std::vector<uint8_t>& bytes, uint64_t maxPerRead)
{
    InputStream in;
    // Works on a copy of the bytes. A maxPerRead of 1 makes the plug-in assemble its state from
    // single-byte reads.
    in.data = bytes;
    in.maxPerRead = maxPerRead;
    return loadState(in);
}

clap_process_status ClapPlugin::process(float* const* inputs, uint32_t inChannels, float* const* outputs,
                                        uint32_t outChannels, uint32_t frames,
                                        const std::vector<ParamEvent>& events,
                                        std::vector<OutputEvent>* outEvents)
{
    clap_audio_buffer_t in{};
    // CLAP declares the channel array without const, hence the cast.
    in.data32 = const_cast<float**>(inputs);
    in.channel_count = inChannels;
    clap_audio_buffer_t out{};
    out.data32 = const_cast<float**>(outputs);
    out.channel_count = outChannels;

    const InputEvents inEvents(events);
    const OutputEvents outList(outEvents);

    clap_process_t p{};
    // The sample position of the block's first frame: three blocks of 64 frames get 0, 64 and 128.
    p.steady_time = steadyTime;
    p.frames_count = frames;
    // A null transport tells the plug-in that the host runs freely, without tempo or play
    // position.
    p.transport = nullptr;
    p.audio_inputs = &in;
    p.audio_outputs = &out;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = inEvents.get();
    p.out_events = outList.get();

    clap_process_status status;
    {
        // The inner block drops the audio mark as soon as process returns.
        const AudioThreadScope audio;
        status = plugin_->process(plugin_, &p);
    }
    steadyTime += frames;
    return status;
}

// ---------------------------------------------------------------------------
// Buffers

StereoBuffer::StereoBuffer(uint32_t frames, float fill)
{
    resize(frames, fill);
}

void StereoBuffer::resize(uint32_t frames, float fill)
{
    // Overwrites all samples, not just added ones, and may move the storage, so fetch channels()
    // again after a resize.
    left.assign(frames, fill);
    right.assign(frames, fill);
}

clap_process_status processStereo(ClapPlugin& plugin, StereoBuffer& in, StereoBuffer& out,
                                  const std::vector<ParamEvent>& events, std::vector<OutputEvent>* outEvents)
{
    // The shorter buffer sets the length, so 64 frames in and 32 out process 32. Passing one
    // buffer as both gives in-place processing.
    const uint32_t frames = std::min(in.frames(), out.frames());
    return plugin.process(in.channels(), 2, out.channels(), 2, frames, events, outEvents);
}

} // namespace kelvane::testhost
