// The host bypass as a cross-fade between the engine's output and the dry
// input: the share of the engine's output moves by a fixed step per frame
// toward its target (1 active, 0 bypassed), a full swing in 20 ms.
#pragma once

#include <cstdint>

namespace kelvane {

class BypassCrossfade {
public:
    // The step for a rate; a missing, tiny or non-finite rate gives the
    // step of 1000 Hz. The share jumps to `target` (no fade across an
    // activation).
    void prepare(double rate, float target);

    // Mixes n frames of both channels in place: out = dry + share * (out -
    // dry), the share stepping toward `target` before each frame. Skipped
    // while active and staying so.
    void apply(float target, const float* dryLeft, const float* dryRight, float* left, float* right, uint32_t n);

    // True when apply would leave the output as it is: active and staying so.
    bool leavesAlone(float target) const { return gain >= 1.0f && target >= 1.0f; }

    float share() const { return gain; }
    float step() const { return rampStep; }

private:
    float rampStep = 0.05f;
    float gain = 1.0f;
};

} // namespace kelvane
