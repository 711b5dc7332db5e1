// The audio-processor class: thin framework glue around ShaperEngine, with
// the host bypass cross-fade and the "preset" state.
#pragma once

#include "DistrhoPlugin.hpp"
#include "BypassCrossfade.hpp"
#include "PresetKey.hpp"
#include "ShaperEngine.hpp"

#include <vector>

// Adapts the audio engine to DPF's callbacks: the host reaches parameters and state through the
// overrides below, and audio through run. The object owns the engine by value, and next to it a
// two-channel ring and block buffers for the dry signal, plus the bypass values.
START_NAMESPACE_DISTRHO

constexpr uint32_t kRunBlockFrames = 256;
using kelvane::kUserPresetPrefix;

class KelvanePlugin : public Plugin {
public:
    KelvanePlugin();
    ~KelvanePlugin() override;

protected:
    const char* getLabel() const override;
    const char* getDescription() const override;
    const char* getMaker() const override;
    const char* getHomePage() const override;
    const char* getLicense() const override;
    uint32_t getVersion() const override;
    int64_t getUniqueId() const override;

    void initParameter(uint32_t index, Parameter& parameter) override;
    void initState(uint32_t index, State& state) override;

    float getParameterValue(uint32_t index) const override;
    void setParameterValue(uint32_t index, float value) override;
    // DPF calls this because DISTRHO_PLUGIN_WANT_FULL_STATE is 1; without that flag the override
    // would have nothing to override.
    String getState(const char* key) const override;
    void setState(const char* key, const char* value) override;

    void activate() override;
    void run(const float** inputs, float** outputs, uint32_t frames) override;
    void sampleRateChanged(double newSampleRate) override;

private:
    // The tap is a member of dsp, so a pointer to it dies with this object.
    friend const kelvane::AnalyzerTap* kelvane::analyzerTapOf(void*);

    kelvane::ShaperEngine dsp;
    std::vector<float> dryRingL, dryRingR;
    float dryBlockL[kRunBlockFrames];
    float dryBlockR[kRunBlockFrames];
    // A run block's input with the samples that are not audio silenced,
    // per channel, for the blocks that hold one.
    float audioBlock[2][kRunBlockFrames];
    int32_t dryDelay = 0;
    int32_t dryRingSize = 1;
    int32_t dryWritePos = 0;
    kelvane::BypassCrossfade bypass;
    // Written by the host's main thread (state load, parameter calls) while
    // run reads them: accessed only through loadRelaxed/storeRelaxed.
    float bypassTarget = 1.0f;
    float bypassValue = 0.0f;
    String presetName;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvanePlugin)
};

END_NAMESPACE_DISTRHO
