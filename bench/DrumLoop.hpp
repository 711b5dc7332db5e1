// A synthetic stereo drum loop for benchmarks: kicks, snares and hats made of
// decaying sine and noise bursts on a 16-step grid at 120 bpm, with a seeded
// generator so every run and every machine gets the same samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane::bench {

struct StereoSignal {
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

// `bars` bars of 2 s each at `sampleRate`, peaking at about -6 dBFS.
StereoSignal makeDrumLoop(double sampleRate, int bars, uint32_t seed);

} // namespace kelvane::bench
