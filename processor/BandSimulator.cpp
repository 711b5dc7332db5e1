#include "BandSimulator.hpp"
#include "BandDetectorStep.hpp"

#include <cstring>

namespace kelvane {

BandSimulator::BandSimulator(const BandShapeSettings& s, double rate)
{
    std::memset(&detector, 0, sizeof(detector));
    setDetectorTimings(detector, shapeRowOf(s.shapeValue), s.speedMs, s.lengthMs, s.lowEdgeHz, rate);
    detector.attackAmount = s.attack * 0.01f;
    detector.sustainAmount = s.sustain * 0.01f;
    // Band fully on at unity level, no makeup: the wet factor is the
    // shaping gain alone, and nothing glides.
    detector.bandOn = detector.bandOnTarget = 1.0f;
    detector.level = detector.levelTarget = 1.0f;
}

void BandSimulator::run(const float* left, const float* right, uint32_t frames, float* gainDb)
{
    const BandDetector* const lanesOf[4] = { &detector, &detector, &detector, &detector };
    BandLanes step;
    step.load(lanesOf);
    for (uint32_t i = 0; i < frames; ++i) {
        lanes::Lanes wetFactor, appliedDb;
        step.step(lanes::splat(left[i]), lanes::splat(right[i]), 0.0f, 0.0f, wetFactor, appliedDb);
        gainDb[i] = step.gainDb[0];
    }
    step.store(detector, 0);
}

} // namespace kelvane
