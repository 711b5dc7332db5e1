// One band's detector and gain computer run on a signal of the caller's, at
// a rate of the caller's: the engine's own band step, for pictures of what
// a band's settings do to a transient (the editor's shape preview). The
// simulator starts from silence and knows nothing of band on/off, level or
// auto gain; what it reports is the band's smoothed shaping gain.
#pragma once

#include <cstdint>

#include "BandBank.hpp"

namespace kelvane {

struct BandShapeSettings {
    float attack;     // macro already applied, -100 to 100 (%)
    float sustain;    // macro already applied, -100 to 100 (%)
    float speedMs;
    float lengthMs;
    float shapeValue; // the shape parameter's value, rounded to a row here
    float lowEdgeHz;  // the band's lower edge: sets the peak-hold window
};

class BandSimulator {
public:
    BandSimulator(const BandShapeSettings& settings, double rate);

    // Runs `frames` samples of both channels through the detector and gain
    // computer and writes the smoothed gain in dB after each sample.
    void run(const float* left, const float* right, uint32_t frames, float* gainDb);

    int32_t windowLength() const { return bank.values(0).windowLength; }

private:
    BandBank bank;
};

} // namespace kelvane
