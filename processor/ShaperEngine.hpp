// The signal-processing engine: crossover, band shaping, mix, output stage,
// meters and the analyzer tap. Plain C++; it knows nothing of the plug-in
// framework.
#pragma once

#include <atomic>
#include <cstdint>

#include "AnalyzerTap.hpp"
#include "ParameterModel.hpp"
#include "ShapeTimings.hpp"

namespace kelvane {

constexpr uint32_t kControlInterval = 32;
constexpr uint32_t kProcessMaxFrames = 512;

// Decibels to linear gain, in 32-bit floats.
float dbToGain(float db);

// Parameter values and meters cross threads as whole 32-bit values: the
// host's threads write parameters and read meters while the audio thread
// runs. Relaxed atomic access keeps each value whole without ordering cost.
inline float loadRelaxed(const float& v)
{
    float out;
    __atomic_load(&v, &out, __ATOMIC_RELAXED);
    return out;
}

inline void storeRelaxed(float& dst, float v)
{
    __atomic_store(&dst, &v, __ATOMIC_RELAXED);
}

// Coefficient of a one-pole smoother with a time constant of `ms`
// milliseconds at `rate` Hz (computed in 64-bit, stored as 32-bit).
float onePoleCoef(float ms, double rate);

struct Biquad {
    float b0, b1, b2, a1, a2;
    float z1, z2;
};

struct BandDetector {
    float attackAmount;
    float sustainAmount;
    float fastCoef;
    float releaseCoef;
    float slowCoef;
    float sustainReleaseCoef;
    float gainSmoothCoef;
    float rmsCoef;
    int32_t windowLength;
    bool useRms;
    float meanSquare;
    float windowMax;
    float heldMax;
    float fastEnv;
    float slowEnv;
    float sustainEnv;
    float gainDb;
    int32_t windowCount;
    float bandOn;
    float bandOnCoef;
    float level;
    float levelCoef;
    float autoGain;
    float autoGainCoef;
    float bandOnTarget;
    float levelTarget;
    float autoGainTarget;
    float powerIn;
    float powerOut;
    float makeupDb;
    float cacheKey[4];
};

struct BandResult {
    float wetFactor;
    float gainDb;
};

class ShaperEngine {
public:
    ShaperEngine();

    void prepare(double rate);
    void process(const float* const in[2], float* const out[2], uint32_t frames);

    void updateBands();
    BandResult processBand(int band, float left, float right);

    // The value of input parameter `index` as the engine uses it: read whole
    // (the owner writes params from other threads), limited to the
    // parameter's range, a non-finite value read as its default. The stored
    // value itself stays as the host or the state chunk gave it.
    float readParam(uint32_t index) const;

    float params[kInputParamCount];
    float inPeak[2];
    float outPeak[2];
    float gainChangeDb[3];
    AnalyzerTap analyzer;
    double sampleRate;
    Biquad crossover[2][9];
    BandDetector bands[3];
    float outGain;
    float outGainCoef;
    float wetAmount;
    float wetCoef;
    float clipAmount;
    float clipCoef;
    float lnXlow;
    float lnXlowCoef;
    float lnXhigh;
    float lnXhighCoef;
    float powerCoef;
    float makeupCoef;
    float meterDecay;
    bool anySolo;

private:
    // Coefficients of all 18 crossover sections for the two frequencies in
    // force; the filter states keep their values.
    void setCrossover(float fl, float fh);

    // Clears the crossover and detector states (the sound restarts from
    // silence); smoothers and settings are left alone.
    void clearSignalStates();

    // True when a filter or detector state is no longer a finite number.
    bool signalStatesBroken() const;
};

} // namespace kelvane
