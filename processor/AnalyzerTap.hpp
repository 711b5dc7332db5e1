// The analyzer tap: mono input and output rings written by the audio thread
// and read by the editor without locks. All samples of a block are stored
// before the new write count is published (release), so an editor that
// loads the count with acquire sees every sample it counts.
#pragma once

#include <atomic>
#include <cstdint>

namespace kelvane {

constexpr uint32_t kAnalyzerRingSize = 16384;
constexpr uint32_t kAnalyzerRingMask = kAnalyzerRingSize - 1;

struct AnalyzerTap {
    float in[kAnalyzerRingSize];
    float out[kAnalyzerRingSize];
    std::atomic<uint32_t> writeCount;   // low 14 bits index the rings
    std::atomic<double> sampleRate;
};

// One sample of a ring, stored or loaded whole (relaxed atomic access): once
// the ring has wrapped, the audio thread writes slots again that the editor
// may still be reading, and the editor then takes the old sample or the new
// one, never a mix.
inline void storeTapSample(float& slot, float v)
{
    __atomic_store(&slot, &v, __ATOMIC_RELAXED);
}

inline float loadTapSample(const float& slot)
{
    float v;
    __atomic_load(&slot, &v, __ATOMIC_RELAXED);
    return v;
}

// The tap of the processor instance the framework hands the editor (its
// direct-access pointer), or null without one. Defined with the plug-in
// class, so the editor needs nothing else of it.
const AnalyzerTap* analyzerTapOf(void* pluginInstance);

} // namespace kelvane
