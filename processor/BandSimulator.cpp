#include "BandSimulator.hpp"

namespace kelvane {

BandSimulator::BandSimulator(const BandShapeSettings& s, double rate)
{
    // The band in every lane; fully on at unity level, no makeup, nothing
    // gliding: the shaping gain alone.
    for (int lane = 0; lane < kBankLanes; ++lane) {
        bank.setTimings(lane, shapeRowOf(s.shapeValue), s.speedMs, s.lengthMs, s.lowEdgeHz, rate);
        bank.setAmounts(lane, s.attack * 0.01f, s.sustain * 0.01f);
        bank.setTargets(lane, 1.0f, 1.0f, 0.0f);
    }
    bank.setSmoothing(0.0f);
    bank.jumpToTargets();
}

void BandSimulator::run(const float* left, const float* right, uint32_t frames, float* gainDb)
{
    BandFrames chunk;
    float wetFactor[kWetFactorFloats] = {};
    lanes::Lanes appliedDb[32];
    lanes::Lanes low = {}, high = {};
    const BandKernels& kernels = bandKernels(bestVectorPath());
    for (uint32_t start = 0; start < frames; start += 32) {
        const uint32_t n = frames - start < 32 ? frames - start : 32;
        for (uint32_t k = 0; k < n; ++k) {
            chunk.left[k] = lanes::splat(left[start + k]);
            chunk.right[k] = lanes::splat(right[start + k]);
        }
        bank.step(chunk, n, 0.0f, 0.0f, kernels, wetFactor, appliedDb, low, high);
        // With the band fully on the applied gain is the smoothed gain.
        for (uint32_t k = 0; k < n; ++k)
            gainDb[start + k] = appliedDb[k][0];
    }
}

} // namespace kelvane
