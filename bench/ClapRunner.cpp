/*
 * Hosts one CLAP plug-in instance in memory and drives it block by block. The constructor creates,
 * initialises, activates and starts it in that order, stopping at the first failure with a reason
 * in error_; the destructor undoes the steps that succeeded, in reverse. Parameter values wait in
 * a fixed array until the next process call, when the plug-in pulls them through the event
 * callbacks, which find the runner through ctx.
 */
#include "PluginRunners.hpp"

namespace kelvane::bench {

ClapRunner::ClapRunner(const testhost::ClapModule& module, double sampleRate)
{
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "kelvane-bench";
    host_.vendor = "vornap";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    host_.request_restart = [](const clap_host_t*) {};
    host_.request_process = [](const clap_host_t*) {};
    host_.request_callback = [](const clap_host_t*) {};

    inEvents_.ctx = this;
    inEvents_.size = &ClapRunner::eventCount;
    inEvents_.get = &ClapRunner::eventAt;
    outEvents_.ctx = this;
    outEvents_.try_push = &ClapRunner::dropEvent;

    const clap_plugin_factory_t* f = module.factory();
    if (f == nullptr) {
        error_ = module.error();
        return;
    }
    const clap_plugin_descriptor_t* d = module.descriptor();
    plugin_ = d != nullptr ? f->create_plugin(f, &host_, d->id) : nullptr;
    if (plugin_ == nullptr) {
        error_ = "create_plugin failed";
        return;
    }
    // CLAP allows get_extension only after init, so the parameter query has to follow this call.
    initialised_ = plugin_->init(plugin_);
    if (!initialised_) {
        error_ = "init failed";
        return;
    }
    if (const auto* params = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS))) {
        for (uint32_t i = 0, n = params->count(plugin_); i < n; ++i) {
            // A failed get_info still takes a slot, so positions in paramIds_ match the plug-in's
            // indices: if index 1 fails, index 2 is still found at 2.
            clap_param_info_t info{};
            paramIds_.push_back(params->get_info(plugin_, i, &info) ? info.id : CLAP_INVALID_ID);
        }
    }
    active_ = plugin_->activate(plugin_, sampleRate, 1, kMaxBlock);
    // The short circuit keeps start_processing from running on an inactive plug-in; the result is
    // also what ok() reports.
    processing_ = active_ && plugin_->start_processing(plugin_);
    if (!processing_)
        error_ = active_ ? "start_processing failed" : "activate failed";
}

ClapRunner::~ClapRunner()
{
    if (plugin_ == nullptr)
        return;
    if (processing_)
        plugin_->stop_processing(plugin_);
    if (active_)
        plugin_->deactivate(plugin_);
    // Reached after a failed init too, since a created instance must be destroyed either way.
    plugin_->destroy(plugin_);
}

void ClapRunner::setParameter(uint32_t index, double value)
{
    // Values beyond the 64 slots are dropped silently until process empties the queue.
    if (index >= paramIds_.size() || eventsQueued_ >= kMaxEvents)
        return;
    clap_event_param_value_t& e = events_[eventsQueued_++];
    e.header.size = sizeof(clap_event_param_value_t);
    e.header.time = 0;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.flags = 0;
    e.param_id = paramIds_[index];
    e.cookie = nullptr;
    // In CLAP, -1 is a wildcard, so the value applies to the whole plug-in rather than to one
    // note.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
}

uint32_t CLAP_ABI ClapRunner::eventCount(const clap_input_events_t* list)
{
    return static_cast<const ClapRunner*>(list->ctx)->eventsQueued_;
}

const clap_event_header_t* CLAP_ABI ClapRunner::eventAt(const clap_input_events_t* list, uint32_t index)
{
    const auto* me = static_cast<const ClapRunner*>(list->ctx);
    // The header is the event's first member, so the plug-in can cast this pointer to the full
    // event.
    return index < me->eventsQueued_ ? &me->events_[index].header : nullptr;
}

void ClapRunner::process(const float* const in[2], float* const out[2], uint32_t frames)
{
    // CLAP's buffers are not const; the plug-in only reads its inputs.
    clap_audio_buffer_t inBus{};
    inBus.data32 = const_cast<float**>(in);
    inBus.channel_count = 2;
    clap_audio_buffer_t outBus{};
    outBus.data32 = const_cast<float**>(out);
    outBus.channel_count = 2;

    clap_process_t p{};
    p.steady_time = steadyTime_;
    p.frames_count = frames;
    p.audio_inputs = &inBus;
    p.audio_outputs = &outBus;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = &inEvents_;
    p.out_events = &outEvents_;
    plugin_->process(plugin_, &p);
    // Cleared only after the call, because the plug-in reads the queue during it.
    eventsQueued_ = 0;
    steadyTime_ += frames;
}

} // namespace kelvane::bench
