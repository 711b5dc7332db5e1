// The band detectors and their gain computer, for the three bands at once:
// every value is kept for good in four float lanes (low, mid, high, and the
// high band again, which is never read; in the gain computer's states after
// the envelopes it may hold anything). Per chunk the step runs as passes
// over the chunk's frames: the recursive envelopes and smoothers frame by
// frame, the logarithms and exponentials between them as wide passes (see
// BandKernels).
#pragma once

#include "BandKernels.hpp"
#include "Crossover.hpp"
#include "EngineLanes.hpp"

#include <cstdint>

namespace kelvane {

constexpr int kBankLanes = 4;
// The floats of a chunk's wet factors (see BandBank::step).
constexpr uint32_t kWetFactorFloats = 32 * 4;

// The shape row of a shape parameter value: nearest whole number, halves
// away from zero, limited to the rows (not a number: the first row).
uint32_t shapeRowOf(float v);

// One band's detector: its values, as a copy taken from the bank's lanes.
struct BandDetector {
    float attackAmount, sustainAmount;
    float fastCoef, releaseCoef, slowCoef, sustainReleaseCoef, gainSmoothCoef, rmsCoef;
    int32_t windowLength;
    bool useRms;
    float meanSquare, windowMax, heldMax, fastEnv, slowEnv, sustainEnv, gainDb;
    int32_t windowCount;
    float bandOn, bandOnCoef, level, levelCoef, autoGain, autoGainCoef;
    float bandOnTarget, levelTarget, autoGainTarget;
    float powerIn, powerOut, makeupDb;
};

class BandBank {
public:
    using Lanes = lanes::Lanes;
    using Ints = lanes::Ints;

    // Every value 0 except the three targets (1); the timings of no shape.
    BandBank();

    // A lane's coefficients and peak-hold window for a shape row, speed,
    // length and lower band edge at a rate; its envelopes keep their values.
    // Recomputed only when the four inputs differ, bit for bit, from the
    // last ones; forgetTimings makes the next call recompute.
    void setTimings(int lane, uint32_t shape, float speed, float length, float lowEdge, double rate);
    void forgetTimings();

    void setAmounts(int lane, float attackAmount, float sustainAmount);
    void setTargets(int lane, float bandOn, float level, float autoGain);
    // The coefficient of the band on, level and auto-gain smoothers.
    void setSmoothing(float coef);
    // Lane `to` takes every value of lane `from`.
    void copyLane(int to, int from);

    // The sound restarts from silence: envelopes, windows, power and makeup
    // at 0; smoothers and settings are left alone.
    void clearSignals();
    // The smoothers jump to their targets.
    void jumpToTargets();

    // n frames (at most 32) of band samples: the wet factor per frame and
    // band, packed (three floats a frame; wetFactor holds kWetFactorFloats,
    // room for the wide pass's last eight floats); the applied gain in dB
    // per frame and lane, if asked for; the
    // deepest cut and the largest boost of each lane, accumulated.
    void step(const BandFrames& in, uint32_t n, float powerCoef, float makeupCoef, const BandKernels& kernels,
        float* wetFactor, Lanes* appliedDb, Lanes& gainLow, Lanes& gainHigh);

    // End of a call: slowly decaying values leave the denormal range (0
    // below 1e-30 for powers, below 1e-20 for levels), smoothers within
    // 1e-20 of their targets land on them.
    void settle();
    // True when a signal state is no longer a finite number.
    bool broken() const;

    BandDetector values(int lane) const;

private:
    struct EnvelopeFlags {
        Ints attack, quiet;
    };
    template <bool kGliding, bool kRms, bool kEveryAttack>
    EnvelopeFlags envelopes(const BandFrames& in, uint32_t n, Lanes power);
    // The step built for each vector path (the same bits on either).
    void stepFrames(const BandFrames& in, uint32_t n, float powerCoef, float makeupCoef, const BandKernels& kernels,
        float* wetFactor, Lanes* appliedDb, Lanes& gainLow, Lanes& gainHigh);
    void stepSse2(const BandFrames& in, uint32_t n, float powerCoef, float makeupCoef, const BandKernels& kernels,
        float* wetFactor, Lanes* appliedDb, Lanes& gainLow, Lanes& gainHigh);
    void stepAvx2(const BandFrames& in, uint32_t n, float powerCoef, float makeupCoef, const BandKernels& kernels,
        float* wetFactor, Lanes* appliedDb, Lanes& gainLow, Lanes& gainHigh);

    Lanes attackAmount, sustainAmount;
    Lanes fastCoef, releaseCoef, slowCoef, sustainReleaseCoef, gainSmoothCoef, rmsCoef;
    Ints windowLength, useRms; // useRms: -1 where on
    Lanes meanSquare, windowMax, heldMax, fastEnv, slowEnv, sustainEnv, gainDb;
    Ints windowCount;
    Lanes bandOn, bandOnCoef, level, levelCoef, autoGain, autoGainCoef;
    Lanes bandOnTarget, levelTarget, autoGainTarget;
    Lanes powerIn, powerOut, makeupDb;
    float timingKey[kBankLanes][4];
    // The amounts as the wide passes read them (see kAmountTableSize).
    alignas(32) float attackTable[kAmountTableSize], sustainTable[kAmountTableSize];

    // The passes' values per frame. The arrays the wide passes run over hold
    // the three bands packed, three floats a frame (the fourth lane would be
    // a quarter of their work for nothing); the others four lanes a frame.
    // Wide passes may read and write up to eight floats past a chunk's last
    // frame.
    struct Scratch {
        alignas(32) float fast[32 * 4], slow[32 * 4], sustainEnv[32 * 4], meanSquare[32 * 4];
        alignas(32) float bandOn[32 * 4], level[32 * 4], share[32 * 4];
        alignas(32) float powerIn[32 * 4], powerOut[32 * 4];
        alignas(32) float target[32 * 4], appliedDb[32 * 4], gain[32 * 4], makeupDb[32 * 4];
        alignas(32) int32_t attackMask[32 * 4];
    } scratch;
};

} // namespace kelvane
