// The spectrum analyzer's numbers: the transform tables, the analysis of the
// processor's two sample rings into 240 display bins on a logarithmic axis,
// and the display smoothing. It knows nothing of windows or drawing; the
// editor owns one, steps it from its idle callback and draws its displays.
#pragma once

#include "AnalyzerTap.hpp"

#include <cstdint>
#include <vector>

namespace kelvane {

constexpr int32_t kFftSize = 4096;
constexpr int kSpectrumBins = 240;
// Where the displays start, and where they sink to while no new samples come.
constexpr float kSpectrumStartDb = -78.0f;
constexpr float kSpectrumIdleDb = -98.0f;

struct FftComplex {
    float re, im;
};

// Display bin b covers 20 * 1000^((b -+ 0.5) / 239) Hz; the factors are those
// frequencies over 20 Hz, the tilt is +3 dB per octave around 1 kHz.
struct SpectrumBinTable {
    float centre[kSpectrumBins];
    float lower[kSpectrumBins];
    float upper[kSpectrumBins];
    float tiltDb[kSpectrumBins];
};
const SpectrumBinTable& spectrumBinTable();

// The magnitude of display bin b from a transform's bins 0 .. 2047, with q
// the width of 20 Hz in transform bins: the largest transform bin the
// display bin encloses, or, where it encloses fewer than three, the line
// through the two transform bins around its centre. Never negative: below
// transform bin 1 and above 2047 that line would be extrapolated past zero.
float displayBinMagnitude(const FftComplex* spectrum, int b, float q);

// The level in dB a display bin shows for a transform magnitude.
float displayBinLevel(float magnitude, int b);

class SpectrumAnalyzer {
public:
    SpectrumAnalyzer();

    // One idle step: analyse both rings when the tap's write count moved
    // since the last analysis and covers a whole window, then move the
    // displays toward the new levels (or, without new samples, toward the
    // idle floor) for a time step of dt seconds. True when it analysed.
    bool step(const AnalyzerTap* tap, float dt);
    // Whether the last step moved a display point on screen (levels beyond
    // the plot's edges are drawn on them, so moving there moves nothing).
    bool movedOnScreen() const { return displayMoved; }

    const float* inputDisplay() const { return spectrumIn; }
    const float* outputDisplay() const { return spectrumOut; }
    uint32_t lastAnalysedCount() const { return lastWriteCount; }

private:
    void analyse(const float* ring, uint32_t count, float q, float* target);
    void transform();
    // Both true when a display point moved on screen.
    static bool smooth(float* display, const float* target, float dt);
    static bool smoothToward(float* display, float target, float dt);

    int32_t fftSize = kFftSize;
    std::vector<int32_t> fftBitReverse;
    std::vector<FftComplex> fftTwiddles;
    std::vector<FftComplex> fftWork;
    float fftWindow[kFftSize];
    float spectrumTargetIn[kSpectrumBins];
    float spectrumTargetOut[kSpectrumBins];
    float spectrumIn[kSpectrumBins];
    float spectrumOut[kSpectrumBins];
    uint32_t lastWriteCount = 0;
    bool displayMoved = false;
};

// ---------------------------------------------------------------------------
// The analyzer's axes in logical units: 20 Hz to 20 kHz over x 58 .. 924,
// +6 dB to -78 dB over y 278 .. 390.

constexpr float kPlotLeft = 58.0f;
constexpr float kPlotRight = 924.0f;
constexpr float kPlotTop = 278.0f;
constexpr float kPlotBottom = 390.0f;

inline float analyzerLevelY(float db)
{
    // NaN lands on the bottom edge.
    const float v = db > -78.0f ? (db < 6.0f ? db : 6.0f) : -78.0f;
    return 278.0f + (6.0f - v) * 1.3333334f;
}

inline float spectrumPointX(int b)
{
    return 58.0f + static_cast<float>(b) * 3.623431f;
}

} // namespace kelvane
