// The numbers behind a band panel's shape preview: a decaying test tone run
// through the band's own detector and gain computer (the engine's band step,
// through BandSimulator) at a fixed rate, recorded as 132 gains over the
// first 420 ms, and the cache that keeps a curve until one of its six inputs
// changes. Nothing here draws.
#pragma once

#include "ParameterModel.hpp"

#include <cstdint>

namespace kelvane {

constexpr int kPreviewPointCount = 132;
constexpr double kPreviewSampleRate = 24000.0;
constexpr float kPreviewDuration = 0.42f;
// Thirty milliseconds of silence at the preview rate come before the tone.
constexpr uint32_t kPreviewLeadIn = 720;

// What a band's curve depends on, in this order: effective attack,
// effective sustain (macro applied), speed (ms), length (ms), the shape
// parameter's raw value, the band's lower edge (Hz).
constexpr int kShapePreviewInputCount = 6;
struct ShapePreviewInputs {
    float v[kShapePreviewInputCount];
};

// The inputs of band 0, 1 or 2 from the editor's parameter cache.
ShapePreviewInputs shapePreviewInputs(const float* paramValues, int band);

// Runs the simulation for these inputs into curve[132] (signed gain in dB,
// the largest magnitude of each point's samples).
void simulateShapeCurve(const ShapePreviewInputs& in, float* curve);

// Brings curve up to date: recomputes it only when the inputs differ bit
// for bit from the cached ones, which it then replaces. True when it
// recomputed.
bool refreshShapeCurve(const ShapePreviewInputs& in, float* cache, float* curve);

// Point i (0 .. 131) stands for sqrt(t / 420 ms) = (i + 0.5) / 132.
inline float previewPointPosition(int i)
{
    return (static_cast<float>(i) + 0.5f) / static_cast<float>(kPreviewPointCount);
}

// The sample at which point i (1 .. 132) ends, before the rule that every
// point takes at least one sample.
inline uint32_t previewPointEnd(int i)
{
    const float u = static_cast<float>(i) * (1.0f / static_cast<float>(kPreviewPointCount));
    const float t = u * u * kPreviewDuration;
    return static_cast<uint32_t>(static_cast<double>(t) * kPreviewSampleRate);
}

} // namespace kelvane
