// The signal-processing engine: crossover, band shaping, mix, output stage,
// meters and the analyzer tap. Plain C++; it knows nothing of the plug-in
// framework. Its owner sets parameters, prepares, processes and reads the
// meters; the editor reaches the analyzer tap.
#pragma once

#include <atomic>
#include <cstdint>

#include "AnalyzerTap.hpp"
#include "BandBank.hpp"
#include "BandKernels.hpp"
#include "Crossover.hpp"
#include "EngineMath.hpp"
#include "ParameterModel.hpp"
#include "ShapeTimings.hpp"

namespace kelvane {

constexpr uint32_t kControlInterval = 32;
constexpr uint32_t kProcessMaxFrames = 512;

class ShaperEngine {
public:
    ShaperEngine();

    void prepare(double rate);
    // At most kProcessMaxFrames frames per call is the contract; more are
    // taken in pieces. `out` may be the same buffers as `in`.
    void process(const float* const in[2], float* const out[2], uint32_t frames);

    // Input parameters 0 to 33, stored and read back as given, from any
    // thread; the engine shapes with the value limited to the parameter's
    // range (a non-finite value counts as the default).
    void setParameter(uint32_t index, float value);
    float parameter(uint32_t index) const;
    // The value the engine shapes with.
    float readParam(uint32_t index) const;

    // Meters, from any thread: linear peaks per channel (0 left, 1 right)
    // and the gain change of the last call per band, in dB.
    float inPeak(int channel) const { return loadRelaxed(inPeaks[channel]); }
    float outPeak(int channel) const { return loadRelaxed(outPeaks[channel]); }
    float gainChangeDb(int band) const { return loadRelaxed(gainChanges[band]); }

    const AnalyzerTap& analyzer() const { return tap; }
    double sampleRate() const { return rate; }

    // One band's detector values (for tests and previews).
    BandDetector band(int b) const { return bands.values(b); }

    // The output stage's smoothed values, the crossover glide and the
    // frequencies in force, as the audio thread left them (for tests).
    struct Smoothing {
        float outGain, wetAmount, clipAmount;
        float lnXlow, lnXhigh;
        float lowCrossoverHz, highCrossoverHz;
        bool anySolo;
    };
    Smoothing smoothing() const
    {
        return { outGain, wetAmount, clipAmount, lnXlow, lnXhigh, lowInForce, highInForce, anySolo };
    }

    // The vector path of the band step's wide passes: the best one the
    // processor has unless asked for the baseline. Both give the same bits.
    void useVectorPath(VectorPath path);
    VectorPath vectorPath() const { return path; }

private:
    // The input parameters as one control step reads them, each limited to
    // its range.
    struct Snapshot {
        float raw[kInputParamCount];
        float value(uint32_t index) const;
    };

    void takeSnapshot(Snapshot& s) const;
    void updateBands(const Snapshot& s);
    void controlStep();
    void refreshParameters();
    void readControls(const Snapshot& s);
    void measureInput(const float* l, const float* r, uint32_t n, uint32_t offset);
    void mixAndClip(const BandFrames& bandsIn, const float* wetFactor, uint32_t n, float* const out[2],
        uint32_t offset);
    // Built for each vector path (the same bits on either).
    void mixAndClipFrames(const BandFrames& bandsIn, const float* wetFactor, uint32_t n, float* const out[2],
        uint32_t offset);
    void mixAndClipSse2(const BandFrames& bandsIn, const float* wetFactor, uint32_t n, float* const out[2],
        uint32_t offset);
    void mixAndClipAvx2(const BandFrames& bandsIn, const float* wetFactor, uint32_t n, float* const out[2],
        uint32_t offset);
    void tapAnalyzer(uint32_t frames);
    void updateMeters(uint32_t frames);
    void settle();
    void processBlock(const float* const in[2], float* const out[2], uint32_t frames);

    float params[kInputParamCount];
    float inPeaks[2];
    float outPeaks[2];
    float gainChanges[3];
    AnalyzerTap tap;
    double rate;
    Crossover crossover;
    BandBank bands;
    const BandKernels* kernels;
    VectorPath path;

    // Output stage smoothers and their per-call targets.
    float outGain, outGainCoef, outGainTarget;
    float wetAmount, wetCoef, wetTarget;
    float clipAmount, clipCoef, clipTarget;

    // Crossover glide on a log scale, one step per chunk; the frequencies
    // the coefficients were last computed from (NaN: not from the glide).
    float lnXlow, lnXlowCoef, lnXlowTarget, xlowOfTarget;
    float lnXhigh, lnXhighCoef, lnXhighTarget, xhighOfTarget;
    float lnXlowInForce, lnXhighInForce;
    float lowInForce, highInForce;

    float powerCoef;
    float makeupCoef;
    float meterDecay;
    // meterDecay^frames for the last call size.
    uint32_t decayFrames;
    float decayOfFrames;
    bool anySolo;
    Snapshot lastSnapshot;
    // Counts setParameter calls; the audio thread reads the parameters
    // again when it moved.
    std::atomic<uint32_t> generation;
    uint32_t seenGeneration;
    // From the parameters as last read: the output gain and clipper targets.
    float outputTarget, clipOnTarget;

    // Per call: the mono sums for the analyzer, the block peaks and the
    // gain-change accumulators.
    float monoIn[kProcessMaxFrames];
    float monoOut[kProcessMaxFrames];
    // A chunk's wet factors from the band step. Kept here, set once: the
    // mix reads a float past the last frame's, which a whole chunk's wide
    // pass leaves as it was.
    alignas(32) float chunkWetFactors[kWetFactorFloats];
    float inBlockPeak[2];
    lanes::Lanes outBlockPeak;
    lanes::Lanes gainLow, gainHigh;
};

} // namespace kelvane
