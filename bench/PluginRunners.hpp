// In-memory hosts for benchmarks: one stereo plug-in instance, activated at a
// sample rate and driven block by block, with nothing else of a host around
// it. ClapRunner runs a plug-in of a .clap module loaded with the tests' CLAP
// host (testhost::ClapModule); Lv2Runner loads an LV2 plug-in through
// lilv (built only when lilv is found).
#pragma once

#include "ClapHost.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::bench {

constexpr uint32_t kMaxBlock = 256;

class PluginRunner {
public:
    virtual ~PluginRunner() = default;
    // Up to kMaxBlock frames; the inputs are only read.
    virtual void process(const float* const in[2], float* const out[2], uint32_t frames) = 0;
};

// ---------------------------------------------------------------------------
// CLAP

// The module's first plug-in, created, initialised, activated for blocks of
// 1 to kMaxBlock frames and started. Parameters are addressed by their index
// in the plug-in's list and sent as parameter events with the next block.
class ClapRunner final : public PluginRunner {
public:
    ClapRunner(const testhost::ClapModule& module, double sampleRate);
    ~ClapRunner() override;
    ClapRunner(const ClapRunner&) = delete;
    ClapRunner& operator=(const ClapRunner&) = delete;

    bool ok() const { return processing_; }
    const std::string& error() const { return error_; }

    // Queues a plain value for the start of the next block (up to
    // kMaxEvents per block; later ones are dropped).
    void setParameter(uint32_t index, double value);
    void process(const float* const in[2], float* const out[2], uint32_t frames) override;

private:
    static constexpr uint32_t kMaxEvents = 64;
    static uint32_t CLAP_ABI eventCount(const clap_input_events_t* list);
    static const clap_event_header_t* CLAP_ABI eventAt(const clap_input_events_t* list, uint32_t index);
    static bool CLAP_ABI dropEvent(const clap_output_events_t*, const clap_event_header_t*) { return true; }

    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    std::vector<clap_id> paramIds_;
    std::array<clap_event_param_value_t, kMaxEvents> events_{};
    uint32_t eventsQueued_ = 0;
    clap_input_events_t inEvents_{};
    clap_output_events_t outEvents_{};
    int64_t steadyTime_ = 0;
    bool initialised_ = false, active_ = false, processing_ = false;
    std::string error_;
};

// ---------------------------------------------------------------------------
// LV2

// Whether this build can load LV2 plug-ins (lilv was found).
bool lv2Available();

// One LV2 plug-in instance with two audio inputs and two audio outputs,
// activated at a sample rate. Control inputs start at their defaults; the
// settings given by port symbol are applied on top. Atom ports get empty
// sequences.
class Lv2Runner final : public PluginRunner {
public:
    Lv2Runner(const std::string& uri, double sampleRate,
              const std::vector<std::pair<std::string, float>>& settings);
    ~Lv2Runner() override;
    Lv2Runner(const Lv2Runner&) = delete;
    Lv2Runner& operator=(const Lv2Runner&) = delete;

    bool ok() const { return impl_ != nullptr; }
    const std::string& error() const { return error_; }
    // The plug-in's name as it gives it.
    const std::string& name() const { return name_; }

    void process(const float* const in[2], float* const out[2], uint32_t frames) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_, name_;
};

} // namespace kelvane::bench
