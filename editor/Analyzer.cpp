#include "Analyzer.hpp"

#include "AudioSample.hpp"

#include <cmath>

namespace kelvane {

namespace {

// An infinite magnitude fails the test against this limit and is replaced by it, which keeps the
// level finite at about 540 dB.
constexpr float kMaxMagnitude = 1e30f;

SpectrumBinTable makeBinTable()
{
    SpectrumBinTable t {};
    // Half a bin as a factor, about 1.0146, so one bin's upper edge is the next one's lower edge.
    // The tilt runs from about -16.9 dB at 20 Hz to +13.0 dB at 20 kHz.
    const double halfStep = std::pow(1000.0, 0.5 / 239.0);
    for (int b = 0; b < kSpectrumBins; ++b) {
        const double c = std::pow(1000.0, static_cast<double>(b) / 239.0);
        t.centre[b] = static_cast<float>(c);
        t.lower[b] = static_cast<float>(c / halfStep);
        t.upper[b] = static_cast<float>(c * halfStep);
        t.tiltDb[b] = static_cast<float>(3.0 * std::log2(20.0 * c / 1000.0));
    }
    return t;
}

inline float magnitudeAt(const FftComplex* s, int k)
{
    return std::sqrt(s[k].re * s[k].re + s[k].im * s[k].im);
}

} // namespace

const SpectrumBinTable& spectrumBinTable()
{
    static const SpectrumBinTable table = makeBinTable();
    return table;
}

float displayBinMagnitude(const FftComplex* spectrum, int b, float q)
{
    const SpectrumBinTable& t = spectrumBinTable();
    // Compared as floats first: a very low sample rate puts the edges far
    // past any transform bin, where a conversion to int would overflow.
    const float loF = std::floor(t.lower[b] * q);
    const float hiF = std::ceil(t.upper[b] * q);
    if (loF <= 2046.0f) {
        const int lo = loF > 1.0f ? static_cast<int>(loF) : 1;
        const int hi = hiF < 2047.0f ? static_cast<int>(hiF) : 2047;
        // A span of at least three transform bins takes its peak, so a narrow tone cannot fall
        // between points. At 48 kHz q is about 1.707, and display bin 239 searches bins 1682 to
        // 1732.
        if (lo < hi && hi - lo != 1) {
            float m = magnitudeAt(spectrum, lo);
            for (int k = lo + 1; k <= hi; ++k) {
                const float v = magnitudeAt(spectrum, k);
                m = v > m ? v : m;
            }
            return m < kMaxMagnitude ? m : kMaxMagnitude;
        }
    }
    const float c = t.centre[b] * q;
    const float whole = std::trunc(c);
    // Held to 1 .. 2046 so that d + 1 stays within 2047. At 192 kHz display bin 0 has c = 0.427, d
    // = 1 and u = -0.573, and the line turns negative once bin 2 exceeds about 2.74 times bin 1.
    const int d = whole >= 1.0f ? (whole <= 2046.0f ? static_cast<int>(whole) : 2046) : 1;
    const float u = c - static_cast<float>(d);
    const float m = (1.0f - u) * magnitudeAt(spectrum, d) + u * magnitudeAt(spectrum, d + 1);
    // Outside transform bins 1 .. 2047 the weight leaves 0 .. 1 and the line
    // may cross zero; a level needs a magnitude of at least 0.
    if (!(m > 0.0f))
        return 0.0f;
    return m < kMaxMagnitude ? m : kMaxMagnitude;
}

float displayBinLevel(float magnitude, int b)
{
    // A full-scale sine centred on a transform bin peaks near 4096 / 2 * 0.5 = 1024 under this
    // window, so it reads 0 dB before the tilt. The 1e-9 turns a zero magnitude into -180 dB
    // instead of minus infinity.
    return 20.0f * std::log10(magnitude / 1024.0f + 1e-9f) + spectrumBinTable().tiltDb[b];
}

SpectrumAnalyzer::SpectrumAnalyzer()
    : fftBitReverse(static_cast<size_t>(kFftSize)),
      fftTwiddles(static_cast<size_t>(kFftSize / 2)),
      fftWork(static_cast<size_t>(kFftSize))
{
    int bits = 1;
    while ((1 << bits) < fftSize)
        ++bits;
    // Mirrors the 12 index bits: 1 becomes 2048 and 3 becomes 3072.
    for (int32_t i = 0; i < fftSize; ++i) {
        int32_t r = 0;
        for (int m = 0; m < bits; ++m)
            if ((i >> m) & 1)
                r |= 1 << (bits - 1 - m);
        fftBitReverse[static_cast<size_t>(i)] = r;
    }

    fftTwiddles[0] = { 1.0f, 0.0f };
    const float step = -6.2831855f / static_cast<float>(fftSize);
    for (int32_t j = 1; j < fftSize / 2; ++j) {
        const float a = static_cast<float>(j) * step;
        fftTwiddles[static_cast<size_t>(j)] = { std::cos(a), std::sin(a) };
    }

    // Symmetric over the 4096 points, zero at both ends.
    fftWindow[0] = 0.0f;
    for (int i = 1; i < kFftSize; ++i)
        fftWindow[i] = 0.5f * (1.0f - std::cos(static_cast<float>(i) * 0.0015343556f));

    for (int b = 0; b < kSpectrumBins; ++b) {
        spectrumIn[b] = kSpectrumStartDb;
        spectrumOut[b] = kSpectrumStartDb;
        spectrumTargetIn[b] = kSpectrumIdleDb;
        spectrumTargetOut[b] = kSpectrumIdleDb;
    }
    spectrumBinTable(); // built here rather than in the first idle step
}

bool SpectrumAnalyzer::step(const AnalyzerTap* tap, float dt)
{
    if (tap != nullptr) {
        // Acquire: every sample below this count is stored.
        const uint32_t c = tap->writeCount.load(std::memory_order_acquire);
        if (c != lastWriteCount && c > static_cast<uint32_t>(kFftSize - 1)) {
            lastWriteCount = c;
            const float r = static_cast<float>(tap->sampleRate.load());
            const float q = 20.0f / (r / static_cast<float>(kFftSize));
            analyse(tap->in, c, q, spectrumTargetIn);
            analyse(tap->out, c, q, spectrumTargetOut);
            const bool inMoved = smooth(spectrumIn, spectrumTargetIn, dt);
            const bool outMoved = smooth(spectrumOut, spectrumTargetOut, dt);
            displayMoved = inMoved || outMoved;
            return true;
        }
    }
    const bool inMoved = smoothToward(spectrumIn, kSpectrumIdleDb, dt);
    const bool outMoved = smoothToward(spectrumOut, kSpectrumIdleDb, dt);
    displayMoved = inMoved || outMoved;
    return false;
}

void SpectrumAnalyzer::analyse(const float* ring, uint32_t count, float q, float* target)
{
    // The newest 4096 samples, oldest first.
    const uint32_t first = count - static_cast<uint32_t>(kFftSize);
    for (int j = 0; j < kFftSize; ++j) {
        // A sample that is not audio counts as silence: one NaN or huge
        // number would otherwise spoil every transform bin for as long as
        // it stays in the window.
        const float v = audioOrSilence(loadTapSample(ring[(first + static_cast<uint32_t>(j)) & kAnalyzerRingMask])) * fftWindow[j];
        fftWork[static_cast<size_t>(j)] = { v, 0.0f };
    }
    transform();
    const FftComplex* spectrum = fftWork.data();
    for (int b = 0; b < kSpectrumBins; ++b)
        target[b] = displayBinLevel(displayBinMagnitude(spectrum, b, q), b);
}

// Radix-2 decimation in time, in place: X(k) = sum of x(n) e^(-2 pi i k n / N).
void SpectrumAnalyzer::transform()
{
    FftComplex* w = fftWork.data();
    const int32_t* rev = fftBitReverse.data();
    for (int32_t i = 0; i < fftSize; ++i) {
        const int32_t j = rev[i];
        // Swapping only when j > i exchanges each pair once; a second swap would undo the first.
        if (j > i) {
            const FftComplex t = w[i];
            w[i] = w[j];
            w[j] = t;
        }
    }
    const FftComplex* tw = fftTwiddles.data();
    // Each pass joins transforms of half the length. For len = 8 the stride is 512, so k = 1 uses
    // a twiddle of one eighth turn.
    for (int32_t len = 2; len <= fftSize; len *= 2) {
        const int32_t half = len / 2;
        const int32_t stride = fftSize / len;
        for (int32_t s = 0; s < fftSize; s += len) {
            for (int32_t k = 0; k < half; ++k) {
                const FftComplex tf = tw[k * stride];
                const FftComplex a = w[s + k];
                const FftComplex b = w[s + k + half];
                const FftComplex t { tf.re * b.re - tf.im * b.im, tf.re * b.im + tf.im * b.re };
                w[s + k] = { a.re + t.re, a.im + t.im };
                w[s + k + half] = { a.re - t.re, a.im - t.im };
            }
        }
    }
}

namespace {

// Rising levels close 60 % of the gap per step; falling ones fall 34 dB/s.
float smoothedLevel(float display, float target, float fall)
{
    if (display < target)
        return display + 0.6f * (target - display);
    const float f = display - fall;
    return f > target ? f : target;
}

// A level's point on screen: beyond the plot's edges every level is drawn
// on the edge, so the displays settled below the floor move nothing there.
bool movesOnScreen(float before, float after)
{
    return analyzerLevelY(before) != analyzerLevelY(after);
}

} // namespace

bool SpectrumAnalyzer::smooth(float* display, const float* target, float dt)
{
    const float fall = 34.0f * dt;
    bool moved = false;
    for (int b = 0; b < kSpectrumBins; ++b) {
        const float d = smoothedLevel(display[b], target[b], fall);
        moved = moved || movesOnScreen(display[b], d);
        display[b] = d;
    }
    return moved;
}

bool SpectrumAnalyzer::smoothToward(float* display, float target, float dt)
{
    const float fall = 34.0f * dt;
    bool moved = false;
    for (int b = 0; b < kSpectrumBins; ++b) {
        const float d = smoothedLevel(display[b], target, fall);
        moved = moved || movesOnScreen(display[b], d);
        display[b] = d;
    }
    return moved;
}

} // namespace kelvane
