#include "ShaperEngine.hpp"
#include "BandDetectorStep.hpp"

#include <cmath>
#include <cstring>

namespace kelvane {

namespace {

constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kInvSqrt2 = 0.707106781186547524401;

// Soft-clipper knee: -3 dBFS, and the constants derived from it.
constexpr float kClipKnee = 0.7079458f;
constexpr float kClipRange = 0.29205418f; // 1 - knee
constexpr float kClipSlope = 3.4240222f;  // 1 / (1 - knee)

// Flush thresholds of the end-of-call flush.
constexpr float kFlushPower = 1e-30f;
constexpr float kFlushLevel = 1e-20f;

inline float stepToward(float v, float target, float coef)
{
    return (v - target) * coef + target;
}

// A one-pole step that lands on its target once it is within 1e-4 of it
// (relative to the target above 1). In 32-bit floats the plain step stalls
// a few hundred ulps short of the target; for the mix, the output gain and
// the clipper that residue is audible or breaks the clipper's ceiling.
inline float stepTowardSnap(float v, float target, float coef)
{
    v = (v - target) * coef + target;
    const float a = std::fabs(target);
    if (std::fabs(v - target) <= 1e-4f * (a > 1.0f ? a : 1.0f))
        v = target;
    return v;
}

// The crossover runs four sections side by side: both channels of two
// sections that see the same kind of input.
using lanes::Lanes;

struct SectionLanes {
    Lanes b0, b1, b2, a1, a2, z1, z2;

    // Lanes: left and right of section k, then left and right of section m
    // (m < 0: two idle lanes).
    void load(const Biquad (&c)[2][9], int k, int m)
    {
        const Biquad idle { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        const Biquad* s[4] = { &c[0][k], &c[1][k], m >= 0 ? &c[0][m] : &idle, m >= 0 ? &c[1][m] : &idle };
        b0 = lanes::make(s[0]->b0, s[1]->b0, s[2]->b0, s[3]->b0);
        b1 = lanes::make(s[0]->b1, s[1]->b1, s[2]->b1, s[3]->b1);
        b2 = lanes::make(s[0]->b2, s[1]->b2, s[2]->b2, s[3]->b2);
        a1 = lanes::make(s[0]->a1, s[1]->a1, s[2]->a1, s[3]->a1);
        a2 = lanes::make(s[0]->a2, s[1]->a2, s[2]->a2, s[3]->a2);
        z1 = lanes::make(s[0]->z1, s[1]->z1, s[2]->z1, s[3]->z1);
        z2 = lanes::make(s[0]->z2, s[1]->z2, s[2]->z2, s[3]->z2);
    }

    void store(Biquad (&c)[2][9], int k, int m) const
    {
        c[0][k].z1 = z1[0];
        c[0][k].z2 = z2[0];
        c[1][k].z1 = z1[1];
        c[1][k].z2 = z2[1];
        if (m >= 0) {
            c[0][m].z1 = z1[2];
            c[0][m].z2 = z2[2];
            c[1][m].z1 = z1[3];
            c[1][m].z2 = z2[3];
        }
    }

    Lanes tick(Lanes x)
    {
        const Lanes y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

struct SectionCoefs {
    float b0, b1, b2, a1, a2;
};

// The Butterworth low-pass, high-pass and all-pass sections at one
// frequency; they share a1 and a2.
struct SectionSet {
    SectionCoefs lowPass, highPass, allPass;
};

SectionSet sectionCoefs(double f, double rate)
{
    const double w0 = f * (kTwoPi / rate);
    const double s = std::sin(w0);
    const double c = std::cos(w0);
    const double alpha = s * kInvSqrt2;
    const double a0 = 1.0 + alpha;
    const float a1 = static_cast<float>(-2.0 * c / a0);
    const float a2 = static_cast<float>((1.0 - alpha) / a0);
    SectionSet k;
    k.lowPass.b0 = static_cast<float>((1.0 - c) * 0.5 / a0);
    k.lowPass.b1 = static_cast<float>((1.0 - c) / a0);
    k.lowPass.b2 = k.lowPass.b0;
    k.highPass.b0 = static_cast<float>((1.0 + c) * 0.5 / a0);
    k.highPass.b1 = static_cast<float>(-(1.0 + c) / a0);
    k.highPass.b2 = k.highPass.b0;
    k.allPass.b0 = a2;
    k.allPass.b1 = a1;
    k.allPass.b2 = 1.0f;
    k.lowPass.a1 = k.highPass.a1 = k.allPass.a1 = a1;
    k.lowPass.a2 = k.highPass.a2 = k.allPass.a2 = a2;
    return k;
}

inline void setSection(Biquad& s, const SectionCoefs& k)
{
    s.b0 = k.b0;
    s.b1 = k.b1;
    s.b2 = k.b2;
    s.a1 = k.a1;
    s.a2 = k.a2;
}

inline float softClip(float y, float c)
{
    if (!(c > 0.0001f)) {
        if (y >= 8.0f)
            return 8.0f;
        if (y <= -8.0f)
            return -8.0f;
        return y;
    }
    if (y >= 8.0f)
        return 8.0f - 7.0f * c;
    if (y <= -8.0f)
        return -8.0f + 7.0f * c;
    const float a = std::fabs(y);
    if (a > kClipKnee) {
        const float v = kClipKnee + kClipRange * std::tanh((a - kClipKnee) * kClipSlope);
        return y + (std::copysign(v, y) - y) * c;
    }
    return y;
}

// Highest crossover frequencies at a rate: both stay below Nyquist, the
// low/mid one an octave under the mid/high one's limit.
struct CrossoverLimits {
    float low, high;
};

inline CrossoverLimits crossoverLimits(double rate)
{
    return { static_cast<float>(0.45 * rate * 0.5), static_cast<float>(0.45 * rate) };
}

inline float flushBelow(float v, float limit)
{
    return v < limit ? 0.0f : v;
}

inline float settleOn(float v, float target)
{
    return std::fabs(v - target) < kFlushLevel ? target : v;
}

} // namespace

float dbToGain(float db)
{
    return std::exp(0.05f * db * 2.3025851f);
}

float onePoleCoef(float ms, double rate)
{
    const double t = ms > 0.001f ? static_cast<double>(ms) : 0.001;
    return static_cast<float>(std::exp(-1000.0 / (t * rate)));
}

float ShaperEngine::readParam(uint32_t index) const
{
    const float v = loadRelaxed(params[index]);
    const ParamSpec& range = kParamSpecs[index];
    if (!std::isfinite(v))
        return range.defaultValue;
    if (v < range.minimum)
        return range.minimum;
    if (v > range.maximum)
        return range.maximum;
    return v;
}

ShaperEngine::ShaperEngine()
{
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        params[i] = kParamSpecs[i].defaultValue;
    inPeak[0] = inPeak[1] = outPeak[0] = outPeak[1] = 0.0f;
    gainChangeDb[0] = gainChangeDb[1] = gainChangeDb[2] = 0.0f;
    std::memset(analyzer.in, 0, sizeof(analyzer.in));
    std::memset(analyzer.out, 0, sizeof(analyzer.out));
    analyzer.writeCount.store(0, std::memory_order_relaxed);
    analyzer.sampleRate.store(48000.0);
    sampleRate = 48000.0;

    for (auto& channel : crossover) {
        for (Biquad& s : channel)
            s = Biquad { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    }
    for (BandDetector& d : bands) {
        std::memset(&d, 0, sizeof(d));
        d.bandOnTarget = 1.0f;
        d.levelTarget = 1.0f;
        d.autoGainTarget = 1.0f;
        for (float& k : d.cacheKey)
            k = -1.0f;
    }

    outGain = outGainCoef = 0.0f;
    wetAmount = wetCoef = 0.0f;
    clipAmount = clipCoef = 0.0f;
    lnXlow = lnXlowCoef = 0.0f;
    lnXhigh = lnXhighCoef = 0.0f;
    powerCoef = makeupCoef = meterDecay = 0.9999f;
    anySolo = false;
}

void ShaperEngine::setCrossover(float fl, float fh)
{
    const SectionSet low = sectionCoefs(fl, sampleRate);
    const SectionSet high = sectionCoefs(fh, sampleRate);
    for (auto& s : crossover) {
        setSection(s[0], low.lowPass);
        setSection(s[1], low.lowPass);
        setSection(s[2], low.highPass);
        setSection(s[3], low.highPass);
        setSection(s[4], high.lowPass);
        setSection(s[5], high.lowPass);
        setSection(s[6], high.highPass);
        setSection(s[7], high.highPass);
        setSection(s[8], high.allPass);
    }
}

void ShaperEngine::prepare(double rate)
{
    // An infinite rate would make every coefficient 1 and the detector
    // windows unrepresentable; it is treated like a missing one.
    if (!(rate > 1000.0) || !std::isfinite(rate))
        rate = 48000.0;
    sampleRate = rate;
    analyzer.sampleRate.store(rate);

    const float coef30 = static_cast<float>(std::exp(-1000.0 / (30.0 * rate)));
    const float coef20 = static_cast<float>(std::exp(-1000.0 / (20.0 * rate)));
    for (BandDetector& d : bands) {
        d.bandOnCoef = coef30;
        d.levelCoef = coef30;
        d.autoGainCoef = coef30;
    }
    clipCoef = coef30;
    outGainCoef = coef20;
    wetCoef = coef20;
    lnXlowCoef = lnXhighCoef = static_cast<float>(std::exp(-32.0 * 1000.0 / (30.0 * rate)));
    powerCoef = static_cast<float>(std::exp(-1000.0 / (800.0 * rate)));
    makeupCoef = meterDecay = static_cast<float>(std::exp(-1000.0 / (300.0 * rate)));

    const float xlow = readParam(kParamXlow);
    const float xhigh = readParam(kParamXhigh);
    lnXlow = std::log(xlow);
    lnXhigh = std::log(xhigh);
    const CrossoverLimits limit = crossoverLimits(rate);
    setCrossover(xlow < limit.low ? xlow : limit.low, xhigh < limit.high ? xhigh : limit.high);

    for (BandDetector& d : bands) {
        for (float& k : d.cacheKey)
            k = -1.0f;
    }
    updateBands();

    clearSignalStates();
    for (BandDetector& d : bands) {
        d.bandOn = d.bandOnTarget;
        d.level = d.levelTarget;
        d.autoGain = d.autoGainTarget;
    }

    outGain = dbToGain(readParam(kParamOutput));
    inPeak[0] = inPeak[1] = outPeak[0] = outPeak[1] = 0.0f;
    gainChangeDb[0] = gainChangeDb[1] = gainChangeDb[2] = 0.0f;
    wetAmount = 0.01f * readParam(kParamMix);
    clipAmount = readParam(kParamClip) > 0.5f ? 1.0f : 0.0f;
}

void ShaperEngine::process(const float* const in[2], float* const out[2], uint32_t frames)
{
    // More frames than the scratch arrays hold is a caller error; take it in
    // pieces rather than write past them.
    while (frames > kProcessMaxFrames) {
        process(in, out, kProcessMaxFrames);
        const float* const nextIn[2] = { in[0] + kProcessMaxFrames, in[1] + kProcessMaxFrames };
        float* const nextOut[2] = { out[0] + kProcessMaxFrames, out[1] + kProcessMaxFrames };
        process(nextIn, nextOut, frames - kProcessMaxFrames);
        return;
    }

    const float outGainTarget = dbToGain(readParam(kParamOutput));
    const float clipTarget = readParam(kParamClip) > 0.5f ? 1.0f : 0.0f;

    float inBlockPeak[2] = { 0.0f, 0.0f };
    Lanes outBlockPeak = {}; // lanes 0 and 1: left, right
    Lanes gainLow = {}, gainHigh = {}; // per band: deepest cut, largest boost
    float monoIn[kProcessMaxFrames];
    float monoOut[kProcessMaxFrames];

    const CrossoverLimits limit = crossoverLimits(sampleRate);

    for (uint32_t start = 0; start < frames; start += kControlInterval) {
        // Control step: glide the crossovers on a log scale, refresh the
        // band settings and the mix target.
        lnXlow = stepToward(lnXlow, std::log(readParam(kParamXlow)), lnXlowCoef);
        lnXhigh = stepToward(lnXhigh, std::log(readParam(kParamXhigh)), lnXhighCoef);
        float fl = std::exp(lnXlow);
        float fh = std::exp(lnXhigh);
        if (fh > limit.high)
            fh = limit.high;
        if (fl > limit.low)
            fl = limit.low;
        setCrossover(fl, fh);

        updateBands();

        float wetTarget = 1.0f;
        if (!anySolo) {
            const float mix = readParam(kParamMix);
            wetTarget = 0.01f * mix;
            if (!(wetTarget > 0.0f))
                wetTarget = 0.0f;
            if (mix >= 100.0f)
                wetTarget = 1.0f;
        }

        // The sections of the chunk in registers: {0, 2}: input to lp and hp
        // halves; {1, 3}; {4, 6}: hp to mid and high; {5, 7}; {8}: all-pass
        // of the low band. Their states go back to `crossover` after it.
        SectionLanes first, second, upper, upper2, allPass;
        first.load(crossover, 0, 2);
        second.load(crossover, 1, 3);
        upper.load(crossover, 4, 6);
        upper2.load(crossover, 5, 7);
        allPass.load(crossover, 8, -1);
        const BandDetector* const lanesOf[4] = { &bands[0], &bands[1], &bands[2], &bands[2] };
        BandLanes detectors;
        detectors.load(lanesOf);

        const uint32_t end = start + kControlInterval < frames ? start + kControlInterval : frames;

        // The chunk in three passes over its frames (crossover, band
        // detectors, output stage), each frame computed exactly as in one
        // pass; separate passes let the processor overlap consecutive
        // frames' long dependency chains. All inputs of the chunk are read
        // before any output is written.
        Lanes bandLeft[kControlInterval], bandRight[kControlInterval];
        Lanes wetFactor[kControlInterval];
        for (uint32_t i = start; i < end; ++i) {
            const float xl = in[0][i];
            const float xr = in[1][i];
            const float al = std::fabs(xl);
            const float ar = std::fabs(xr);
            if (al > inBlockPeak[0])
                inBlockPeak[0] = al;
            if (ar > inBlockPeak[1])
                inBlockPeak[1] = ar;
            monoIn[i] = (xl + xr) * 0.5f;
            const Lanes halves = second.tick(first.tick(lanes::make(xl, xr, xl, xr)));
            const Lanes low = allPass.tick(lanes::make(halves[0], halves[1], 0.0f, 0.0f));
            const Lanes midHigh = upper2.tick(upper.tick(lanes::make(halves[2], halves[3], halves[2], halves[3])));
            // Lanes: low, mid, high band (and the high band again).
            bandLeft[i - start] = lanes::make(low[0], midHigh[0], midHigh[2], midHigh[2]);
            bandRight[i - start] = lanes::make(low[1], midHigh[1], midHigh[3], midHigh[3]);
        }

        // processBand for the three bands at once.
        for (uint32_t k = 0; k < end - start; ++k) {
            Lanes appliedDb;
            detectors.step(bandLeft[k], bandRight[k], powerCoef, makeupCoef, wetFactor[k], appliedDb);
            gainLow = lanes::min(appliedDb, gainLow);
            gainHigh = lanes::max(appliedDb, gainHigh);
        }

        for (uint32_t i = start; i < end; ++i) {
            // (A smoother at its target stays there; the test skips the step.)
            if (outGain != outGainTarget)
                outGain = stepTowardSnap(outGain, outGainTarget, outGainCoef);
            if (wetAmount != wetTarget)
                wetAmount = stepTowardSnap(wetAmount, wetTarget, wetCoef);
            if (clipAmount != clipTarget)
                clipAmount = stepTowardSnap(clipAmount, clipTarget, clipCoef);

            // Both channels side by side in lanes 0 and 1: the dry and the
            // wet sum over the bands (low, mid, high, in that order).
            const Lanes& g = wetFactor[i - start];
            const Lanes lowMid = lanes::interleaveLow(bandLeft[i - start], bandRight[i - start]);
            const Lanes high = lanes::interleaveHigh(bandLeft[i - start], bandRight[i - start]);
            const Lanes mid = lanes::upperHalf(lowMid);
            const Lanes gLowMid = lanes::interleaveLow(g, g);
            const Lanes gHigh = lanes::interleaveHigh(g, g);
            const Lanes gMid = lanes::upperHalf(gLowMid);
            const Lanes zero = {};
            const Lanes dry = ((zero + lowMid) + mid) + high;
            const Lanes wet = ((zero + lowMid * gLowMid) + mid * gMid) + high * gHigh;

            Lanes y = dry + (wet * outGain - dry) * wetAmount;
            if (!(clipAmount > 0.0001f))
                y = lanes::min(lanes::splat(8.0f), lanes::max(lanes::splat(-8.0f), y)); // the ±8 limit alone
            else
                y = lanes::make(softClip(y[0], clipAmount), softClip(y[1], clipAmount), 0.0f, 0.0f);
            // Filter tails pass through the denormal range on their way to
            // 0; such samples (below -600 dBFS) leave as 0.
            y = lanes::abs(y) < kFlushPower ? zero : y;
            out[0][i] = y[0];
            out[1][i] = y[1];
            outBlockPeak = lanes::max(lanes::abs(y), outBlockPeak);
            monoOut[i] = (y[0] + y[1]) * 0.5f;
        }

        first.store(crossover, 0, 2);
        second.store(crossover, 1, 3);
        upper.store(crossover, 4, 6);
        upper2.store(crossover, 5, 7);
        allPass.store(crossover, 8, -1);
        for (int b = 0; b < 3; ++b)
            detectors.store(bands[b], b);
    }

    // End of the call. Samples first, then the count that publishes them.
    const uint32_t count = analyzer.writeCount.load(std::memory_order_relaxed);
    for (uint32_t j = 0; j < frames; ++j) {
        const uint32_t slot = (count + j) & kAnalyzerRingMask;
        analyzer.in[slot] = monoIn[j];
        analyzer.out[slot] = monoOut[j];
    }
    analyzer.writeCount.store(count + frames, std::memory_order_release);

    const float d = std::pow(meterDecay, static_cast<float>(frames));
    for (int ch = 0; ch < 2; ++ch) {
        // An infinite sample has no level to show, and would hold the meter
        // at infinity for good.
        const float inBlock = std::isfinite(inBlockPeak[ch]) ? inBlockPeak[ch] : 0.0f;
        const float outBlock = std::isfinite(outBlockPeak[ch]) ? outBlockPeak[ch] : 0.0f;
        const float i = inPeak[ch] * d;
        storeRelaxed(inPeak[ch], i > inBlock ? i : inBlock);
        const float o = outPeak[ch] * d;
        storeRelaxed(outPeak[ch], o > outBlock ? o : outBlock);
    }

    for (int b = 0; b < 3; ++b)
        storeRelaxed(gainChangeDb[b], gainHigh[b] < -gainLow[b] ? gainLow[b] : gainHigh[b]);

    // The filter states and the band smoothers heading for 0 (a muted,
    // soloed-out or bypassed band, auto gain off) decay the same way; left
    // alone they would settle in the denormal range, where 32-bit arithmetic
    // is slow and limit cycles keep them from ever reaching 0.
    for (auto& channel : crossover) {
        for (Biquad& s : channel) {
            if (std::fabs(s.z1) < kFlushLevel)
                s.z1 = 0.0f;
            if (std::fabs(s.z2) < kFlushLevel)
                s.z2 = 0.0f;
        }
    }
    for (BandDetector& det : bands) {
        det.bandOn = settleOn(det.bandOn, det.bandOnTarget);
        det.level = settleOn(det.level, det.levelTarget);
        det.autoGain = settleOn(det.autoGain, det.autoGainTarget);
        det.meanSquare = flushBelow(det.meanSquare, kFlushPower);
        det.powerIn = flushBelow(det.powerIn, kFlushPower);
        det.powerOut = flushBelow(det.powerOut, kFlushPower);
        det.windowMax = flushBelow(det.windowMax, kFlushLevel);
        det.heldMax = flushBelow(det.heldMax, kFlushLevel);
        det.fastEnv = flushBelow(det.fastEnv, kFlushLevel);
        det.slowEnv = flushBelow(det.slowEnv, kFlushLevel);
        det.sustainEnv = flushBelow(det.sustainEnv, kFlushLevel);
    }

    // A host that hands over a NaN or infinite sample would otherwise leave
    // the filters and envelopes broken for good, and every later block
    // silent or NaN until the next activation; restart them instead.
    if (signalStatesBroken())
        clearSignalStates();
}

void ShaperEngine::clearSignalStates()
{
    for (auto& channel : crossover) {
        for (Biquad& s : channel)
            s.z1 = s.z2 = 0.0f;
    }
    for (BandDetector& d : bands) {
        d.meanSquare = d.windowMax = d.heldMax = 0.0f;
        d.fastEnv = d.slowEnv = d.sustainEnv = 0.0f;
        d.gainDb = 0.0f;
        d.windowCount = 0;
        d.powerIn = d.powerOut = d.makeupDb = 0.0f;
    }
}

bool ShaperEngine::signalStatesBroken() const
{
    // One sum is enough: a NaN or an infinity in any term makes it non-finite.
    float sum = 0.0f;
    for (const auto& channel : crossover) {
        for (const Biquad& s : channel)
            sum += s.z1 + s.z2;
    }
    for (const BandDetector& d : bands)
        sum += d.meanSquare + d.windowMax + d.heldMax + d.fastEnv + d.slowEnv + d.sustainEnv + d.gainDb + d.powerIn + d.powerOut + d.makeupDb;
    return !std::isfinite(sum);
}

} // namespace kelvane
