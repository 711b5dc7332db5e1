#include "ShaperEngine.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace kelvane {

namespace {

using lanes::Lanes;

// Soft-clipper knee: -3 dBFS, and the constants derived from it.
constexpr float kClipKnee = 0.7079458f;
constexpr float kClipRange = 0.29205418f; // 1 - knee
constexpr float kClipSlope = 3.4240222f;  // 1 / (1 - knee)

inline bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// A one-pole step that lands on its target once it is within 1e-4 of it
// (relative to the target above 1). In 32-bit floats the plain step stalls
// a few hundred ulps short of the target; for the mix, the output gain and
// the clipper that residue is audible or breaks the clipper's ceiling.
KELVANE_LANES_INLINE float stepTowardSnap(float v, float target, float coef)
{
    v = (v - target) * coef + target;
    const float a = std::fabs(target);
    if (std::fabs(v - target) <= 1e-4f * (a > 1.0f ? a : 1.0f))
        v = target;
    return v;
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
        const float v = kClipKnee + kClipRange * tanhFloat((a - kClipKnee) * kClipSlope);
        return y + (std::copysign(v, y) - y) * c;
    }
    return y;
}

// Highest crossover frequencies at a rate: both stay below Nyquist, the
// low/mid one an octave under the mid/high one's limit.
inline float lowLimit(double rate) { return static_cast<float>(0.45 * rate * 0.5); }
inline float highLimit(double rate) { return static_cast<float>(0.45 * rate); }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A frame's wet factors (low, mid, high) from the band step's packed array;
// lane 3 holds the next frame's first one, and reaches only lanes the
// output and the meters leave out.
KELVANE_LANES_INLINE Lanes wetOf(const float* wetFactor, uint32_t frame)
{
    Lanes v;
    std::memcpy(&v, wetFactor + 3 * frame, sizeof(v));
    return v;
}

} // namespace

float ShaperEngine::Snapshot::value(uint32_t index) const
{
    const float v = raw[index];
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
    inPeaks[0] = inPeaks[1] = outPeaks[0] = outPeaks[1] = 0.0f;
    gainChanges[0] = gainChanges[1] = gainChanges[2] = 0.0f;
    std::memset(tap.in, 0, sizeof(tap.in));
    std::memset(tap.out, 0, sizeof(tap.out));
    tap.writeCount.store(0, std::memory_order_relaxed);
    tap.sampleRate.store(48000.0);
    rate = 48000.0;
    path = bestVectorPath();
    kernels = &bandKernels(path);

    outGain = outGainCoef = outGainTarget = 0.0f;
    wetAmount = wetCoef = wetTarget = 0.0f;
    clipAmount = clipCoef = clipTarget = 0.0f;
    lnXlow = lnXlowCoef = lnXlowTarget = 0.0f;
    lnXhigh = lnXhighCoef = lnXhighTarget = 0.0f;
    xlowOfTarget = xhighOfTarget = lnXlowInForce = lnXhighInForce = kNaN;
    lowInForce = highInForce = 0.0f;
    powerCoef = makeupCoef = meterDecay = 0.9999f;
    decayFrames = 0;
    decayOfFrames = 1.0f;
    anySolo = false;
    generation.store(0, std::memory_order_relaxed);
    seenGeneration = 0;
    outputTarget = 1.0f;
    clipOnTarget = 0.0f;
    std::memset(&lastSnapshot, 0, sizeof(lastSnapshot));
    std::memset(monoIn, 0, sizeof(monoIn));
    std::memset(monoOut, 0, sizeof(monoOut));
    std::memset(chunkWetFactors, 0, sizeof(chunkWetFactors));
    inBlockPeak[0] = inBlockPeak[1] = 0.0f;
    outBlockPeak = gainLow = gainHigh = Lanes {};
}

void ShaperEngine::setParameter(uint32_t index, float value)
{
    if (index < kInputParamCount) {
        storeRelaxed(params[index], value);
        // After the value: a control step that sees the new count sees it.
        generation.fetch_add(1, std::memory_order_release);
    }
}

float ShaperEngine::parameter(uint32_t index) const
{
    return index < kInputParamCount ? loadRelaxed(params[index]) : 0.0f;
}

float ShaperEngine::readParam(uint32_t index) const
{
    Snapshot s;
    s.raw[index] = loadRelaxed(params[index]);
    return s.value(index);
}

void ShaperEngine::useVectorPath(VectorPath p)
{
    path = p == VectorPath::Avx2 && bestVectorPath() == VectorPath::Avx2 ? VectorPath::Avx2 : VectorPath::Sse2;
    kernels = &bandKernels(path);
}

void ShaperEngine::takeSnapshot(Snapshot& s) const
{
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        s.raw[i] = loadRelaxed(params[i]);
}

void ShaperEngine::prepare(double newRate)
{
    // An infinite rate would make every coefficient 1 and the detector
    // windows unrepresentable; it is treated like a missing one.
    if (!(newRate > 1000.0) || !std::isfinite(newRate))
        newRate = 48000.0;
    rate = newRate;
    tap.sampleRate.store(rate);

    const float coef30 = onePoleCoef(30.0f, rate);
    bands.setSmoothing(coef30);
    clipCoef = coef30;
    outGainCoef = wetCoef = onePoleCoef(20.0f, rate);
    // The glide steps once per control interval.
    lnXlowCoef = lnXhighCoef = onePoleCoef(30.0f, rate / kControlInterval);
    powerCoef = onePoleCoef(800.0f, rate);
    makeupCoef = meterDecay = onePoleCoef(300.0f, rate);
    decayFrames = 0;
    decayOfFrames = 1.0f;

    Snapshot s;
    takeSnapshot(s);
    const float xlow = s.value(kParamXlow);
    const float xhigh = s.value(kParamXhigh);
    lnXlow = lnXlowTarget = logFloat(xlow);
    lnXhigh = lnXhighTarget = logFloat(xhigh);
    xlowOfTarget = xlow;
    xhighOfTarget = xhigh;
    // Set from the parameters themselves, not from the glide: the first
    // control step recomputes them.
    lnXlowInForce = lnXhighInForce = kNaN;
    lowInForce = xlow < lowLimit(rate) ? xlow : lowLimit(rate);
    highInForce = xhigh < highLimit(rate) ? xhigh : highLimit(rate);
    crossover.setLowFrequency(lowInForce, rate);
    crossover.setHighFrequency(highInForce, rate);
    crossover.clear();

    bands.forgetTimings();
    updateBands(s);
    lastSnapshot = s;
    seenGeneration = generation.load(std::memory_order_acquire);
    readControls(s);
    bands.clearSignals();
    bands.jumpToTargets();

    outGain = outputTarget;
    inPeaks[0] = inPeaks[1] = outPeaks[0] = outPeaks[1] = 0.0f;
    gainChanges[0] = gainChanges[1] = gainChanges[2] = 0.0f;
    wetAmount = 0.01f * s.value(kParamMix);
    clipAmount = clipOnTarget;
}

void ShaperEngine::updateBands(const Snapshot& s)
{
    bool solo = false;
    for (int b = 0; b < kBandCount; ++b) {
        if (s.value(bandParamIndex(b, kBandSolo)) > 0.5f)
            solo = true;
    }
    anySolo = solo;
    const float agOn = s.value(kParamAutogain) > 0.5f ? 1.0f : 0.0f;
    const float m = macroScale(s.value(kParamKelvane));

    for (int b = 0; b < kBandCount; ++b) {
        const uint32_t shape = shapeRowOf(s.value(bandParamIndex(b, kBandShape)));
        float lowEdge = 20.0f;
        if (b == 1)
            lowEdge = s.value(kParamXlow);
        else if (b == 2)
            lowEdge = s.value(kParamXhigh);
        bands.setTimings(b, shape, s.value(bandParamIndex(b, kBandSpeed)), s.value(bandParamIndex(b, kBandLength)),
            lowEdge, rate);

        bands.setAmounts(b, macroScaledAmount(s.value(bandParamIndex(b, kBandAttack)), m) * 0.01f,
            macroScaledAmount(s.value(bandParamIndex(b, kBandSustain)), m) * 0.01f);

        const bool muted = s.value(bandParamIndex(b, kBandMute)) >= 0.5f;
        const bool soloedOut = anySolo && s.value(bandParamIndex(b, kBandSolo)) <= 0.5f;
        bands.setTargets(b, s.value(bandParamIndex(b, kBandBypass)) > 0.5f ? 0.0f : 1.0f,
            (muted || soloedOut) ? 0.0f : dbToGain(s.value(bandParamIndex(b, kBandLevel))), agOn);
    }
    bands.copyLane(3, 2);
}

void ShaperEngine::controlStep()
{
    refreshParameters();

    // Glide the crossovers on a log scale: new coefficients while the glide
    // moves (a glide at its target stays there).
    if (lnXlow != lnXlowTarget) {
        lnXlow = stepToward(lnXlow, lnXlowTarget, lnXlowCoef);
    }
    if (lnXhigh != lnXhighTarget) {
        lnXhigh = stepToward(lnXhigh, lnXhighTarget, lnXhighCoef);
    }
    if (!sameBits(lnXlow, lnXlowInForce)) {
        const float fl = expFloat(lnXlow);
        lowInForce = fl > lowLimit(rate) ? lowLimit(rate) : fl;
        crossover.setLowFrequency(lowInForce, rate);
        lnXlowInForce = lnXlow;
    }
    if (!sameBits(lnXhigh, lnXhighInForce)) {
        const float fh = expFloat(lnXhigh);
        highInForce = fh > highLimit(rate) ? highLimit(rate) : fh;
        crossover.setHighFrequency(highInForce, rate);
        lnXhighInForce = lnXhigh;
    }
}

void ShaperEngine::refreshParameters()
{
    // Read again only when some value was set since the last look; band
    // settings only when one of them differs.
    const uint32_t g = generation.load(std::memory_order_acquire);
    if (g == seenGeneration)
        return;
    seenGeneration = g;
    Snapshot s;
    takeSnapshot(s);
    if (std::memcmp(s.raw, lastSnapshot.raw, sizeof(s.raw)) != 0) {
        updateBands(s);
        lastSnapshot = s;
    }
    readControls(s);
}

void ShaperEngine::readControls(const Snapshot& s)
{
    // The crossover glide's targets: a logarithm when a crossover parameter
    // moved.
    const float xlow = s.value(kParamXlow);
    if (!sameBits(xlow, xlowOfTarget)) {
        lnXlowTarget = logFloat(xlow);
        xlowOfTarget = xlow;
    }
    const float xhigh = s.value(kParamXhigh);
    if (!sameBits(xhigh, xhighOfTarget)) {
        lnXhighTarget = logFloat(xhigh);
        xhighOfTarget = xhigh;
    }

    wetTarget = 1.0f;
    if (!anySolo) {
        const float mix = s.value(kParamMix);
        wetTarget = 0.01f * mix;
        if (!(wetTarget > 0.0f))
            wetTarget = 0.0f;
        if (mix >= 100.0f)
            wetTarget = 1.0f;
    }
    outputTarget = dbToGain(s.value(kParamOutput));
    clipOnTarget = s.value(kParamClip) > 0.5f ? 1.0f : 0.0f;
}

void ShaperEngine::process(const float* const in[2], float* const out[2], uint32_t frames)
{
    // More frames than the scratch arrays hold is a caller error; take it in
    // pieces rather than write past them.
    while (frames > kProcessMaxFrames) {
        processBlock(in, out, kProcessMaxFrames);
        const float* const nextIn[2] = { in[0] + kProcessMaxFrames, in[1] + kProcessMaxFrames };
        float* const nextOut[2] = { out[0] + kProcessMaxFrames, out[1] + kProcessMaxFrames };
        process(nextIn, nextOut, frames - kProcessMaxFrames);
        return;
    }
    processBlock(in, out, frames);
}

void ShaperEngine::processBlock(const float* const in[2], float* const out[2], uint32_t frames)
{
    // The output gain and clipper targets hold for the whole call.
    refreshParameters();
    outGainTarget = outputTarget;
    clipTarget = clipOnTarget;
    inBlockPeak[0] = inBlockPeak[1] = 0.0f;
    outBlockPeak = gainLow = gainHigh = Lanes {};

    BandFrames split;
    for (uint32_t start = 0; start < frames; start += kControlInterval) {
        const uint32_t n = frames - start < kControlInterval ? frames - start : kControlInterval;
        const float* const l = in[0] + start;
        const float* const r = in[1] + start;
        controlStep();
        // All inputs of the chunk are read before any output is written.
        measureInput(l, r, n, start);
        crossover.split(l, r, n, split, path);
        bands.step(split, n, powerCoef, makeupCoef, *kernels, chunkWetFactors, nullptr, gainLow, gainHigh);
        mixAndClip(split, chunkWetFactors, n, out, start);
    }
    tapAnalyzer(frames);
    updateMeters(frames);
    settle();
}

void ShaperEngine::measureInput(const float* l, const float* r, uint32_t n, uint32_t offset)
{
    // Input peaks and the mono sum for the analyzer, four frames at a time
    // (a NaN never becomes a peak: the comparison keeps the old value).
    Lanes peakL = lanes::splat(inBlockPeak[0]), peakR = lanes::splat(inBlockPeak[1]);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes xl, xr;
        std::memcpy(&xl, l + i, sizeof(xl));
        std::memcpy(&xr, r + i, sizeof(xr));
        peakL = lanes::max(lanes::abs(xl), peakL);
        peakR = lanes::max(lanes::abs(xr), peakR);
        const Lanes mono = (xl + xr) * 0.5f;
        std::memcpy(monoIn + offset + i, &mono, sizeof(mono));
    }
    for (; i < n; ++i) {
        peakL = lanes::max(lanes::splat(std::fabs(l[i])), peakL);
        peakR = lanes::max(lanes::splat(std::fabs(r[i])), peakR);
        monoIn[offset + i] = (l[i] + r[i]) * 0.5f;
    }
    for (int k = 0; k < 4; ++k) {
        if (peakL[k] > inBlockPeak[0])
            inBlockPeak[0] = peakL[k];
        if (peakR[k] > inBlockPeak[1])
            inBlockPeak[1] = peakR[k];
    }
}

void ShaperEngine::mixAndClip(const BandFrames& b, const float* wetFactor, uint32_t n, float* const out[2],
    uint32_t offset)
{
    if (path == VectorPath::Avx2)
        mixAndClipAvx2(b, wetFactor, n, out, offset);
    else
        mixAndClipSse2(b, wetFactor, n, out, offset);
}

void ShaperEngine::mixAndClipSse2(const BandFrames& b, const float* wetFactor, uint32_t n, float* const out[2],
    uint32_t offset)
{
    mixAndClipFrames(b, wetFactor, n, out, offset);
}

#ifdef KELVANE_HAVE_AVX2_PATH
KELVANE_TARGET_AVX2
#endif
void ShaperEngine::mixAndClipAvx2(const BandFrames& b, const float* wetFactor, uint32_t n, float* const out[2],
    uint32_t offset)
{
    mixAndClipFrames(b, wetFactor, n, out, offset);
}

KELVANE_LANES_INLINE void ShaperEngine::mixAndClipFrames(const BandFrames& b, const float* wetFactor, uint32_t n,
    float* const out[2], uint32_t offset)
{
    uint32_t k = 0;
    // Smoothers at their targets and the clipper off (the usual case):
    // nothing carries from frame to frame, so four frames go side by side,
    // each computed as below.
    if (n >= 4 && outGain == outGainTarget && wetAmount == wetTarget && clipAmount == clipTarget
        && !(clipAmount > 0.0001f)) {
        const Lanes zero = {};
        Lanes peakL = {}, peakR = {};
        for (; k + 4 <= n; k += 4) {
            Lanes l0 = b.left[k], l1 = b.left[k + 1], l2 = b.left[k + 2], l3 = b.left[k + 3];
            Lanes r0 = b.right[k], r1 = b.right[k + 1], r2 = b.right[k + 2], r3 = b.right[k + 3];
            Lanes g0 = wetOf(wetFactor, k), g1 = wetOf(wetFactor, k + 1), g2 = wetOf(wetFactor, k + 2),
                  g3 = wetOf(wetFactor, k + 3);
            lanes::transpose(l0, l1, l2, l3); // low, mid, high of the four frames
            lanes::transpose(r0, r1, r2, r3);
            lanes::transpose(g0, g1, g2, g3);
            const Lanes dryL = ((zero + l0) + l1) + l2;
            const Lanes dryR = ((zero + r0) + r1) + r2;
            const Lanes wetL = ((zero + l0 * g0) + l1 * g1) + l2 * g2;
            const Lanes wetR = ((zero + r0 * g0) + r1 * g1) + r2 * g2;
            Lanes yl = dryL + (wetL * outGain - dryL) * wetAmount;
            Lanes yr = dryR + (wetR * outGain - dryR) * wetAmount;
            yl = lanes::min(lanes::splat(8.0f), lanes::max(lanes::splat(-8.0f), yl));
            yr = lanes::min(lanes::splat(8.0f), lanes::max(lanes::splat(-8.0f), yr));
            yl = lanes::abs(yl) < kFlushPower ? zero : yl;
            yr = lanes::abs(yr) < kFlushPower ? zero : yr;
            std::memcpy(out[0] + offset + k, &yl, sizeof(yl));
            std::memcpy(out[1] + offset + k, &yr, sizeof(yr));
            peakL = lanes::max(lanes::abs(yl), peakL);
            peakR = lanes::max(lanes::abs(yr), peakR);
            const Lanes mono = (yl + yr) * 0.5f;
            std::memcpy(monoOut + offset + k, &mono, sizeof(mono));
        }
        // Largest of each channel (no NaN reaches a peak: the comparison
        // keeps the old value).
        for (int i = 0; i < 4; ++i) {
            const Lanes y = lanes::make(peakL[i], peakR[i], 0.0f, 0.0f);
            outBlockPeak = lanes::max(y, outBlockPeak);
        }
    }
    for (; k < n; ++k) {
        // (A smoother at its target stays there; the test skips the step.)
        if (outGain != outGainTarget)
            outGain = stepTowardSnap(outGain, outGainTarget, outGainCoef);
        if (wetAmount != wetTarget)
            wetAmount = stepTowardSnap(wetAmount, wetTarget, wetCoef);
        if (clipAmount != clipTarget)
            clipAmount = stepTowardSnap(clipAmount, clipTarget, clipCoef);

        // Both channels side by side in lanes 0 and 1: the dry and the wet
        // sum over the bands (low, mid, high, in that order).
        const Lanes g = wetOf(wetFactor, k);
        const Lanes lowMid = lanes::interleaveLow(b.left[k], b.right[k]);
        const Lanes high = lanes::interleaveHigh(b.left[k], b.right[k]);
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
        // Filter tails pass through the denormal range on their way to 0;
        // such samples (below -600 dBFS) leave as 0.
        y = lanes::abs(y) < kFlushPower ? zero : y;
        out[0][offset + k] = y[0];
        out[1][offset + k] = y[1];
        outBlockPeak = lanes::max(lanes::abs(y), outBlockPeak);
        monoOut[offset + k] = (y[0] + y[1]) * 0.5f;
    }
}

void ShaperEngine::tapAnalyzer(uint32_t frames)
{
    // Samples first, then the count that publishes them; each sample is
    // stored whole, as the editor may be reading the slot it replaces. The
    // call's frames fill at most two runs of slots: up to the ring's end,
    // then from its start.
    const uint32_t count = tap.writeCount.load(std::memory_order_relaxed);
    const uint32_t slot = count & kAnalyzerRingMask;
    const uint32_t first = frames < kAnalyzerRingSize - slot ? frames : kAnalyzerRingSize - slot;
    for (uint32_t j = 0; j < first; ++j) {
        storeTapSample(tap.in[slot + j], monoIn[j]);
        storeTapSample(tap.out[slot + j], monoOut[j]);
    }
    for (uint32_t j = first; j < frames; ++j) {
        storeTapSample(tap.in[j - first], monoIn[j]);
        storeTapSample(tap.out[j - first], monoOut[j]);
    }
    tap.writeCount.store(count + frames, std::memory_order_release);
}

void ShaperEngine::updateMeters(uint32_t frames)
{
    if (frames != decayFrames) {
        decayOfFrames = static_cast<float>(expDouble(static_cast<double>(frames) * logDouble(meterDecay)));
        decayFrames = frames;
    }
    const float d = decayOfFrames;
    for (int ch = 0; ch < 2; ++ch) {
        // An infinite sample has no level to show, and would hold the meter
        // at infinity for good.
        const float inBlock = std::isfinite(inBlockPeak[ch]) ? inBlockPeak[ch] : 0.0f;
        const float outBlock = std::isfinite(outBlockPeak[ch]) ? outBlockPeak[ch] : 0.0f;
        const float i = inPeaks[ch] * d;
        storeRelaxed(inPeaks[ch], i > inBlock ? i : inBlock);
        const float o = outPeaks[ch] * d;
        storeRelaxed(outPeaks[ch], o > outBlock ? o : outBlock);
    }
    for (int b = 0; b < 3; ++b)
        storeRelaxed(gainChanges[b], gainHigh[b] < -gainLow[b] ? gainLow[b] : gainHigh[b]);
}

void ShaperEngine::settle()
{
    // The filter states and the band smoothers heading for 0 (a muted,
    // soloed-out or bypassed band, auto gain off) decay the same way; left
    // alone they would settle in the denormal range, where 32-bit arithmetic
    // is slow and limit cycles keep them from ever reaching 0.
    crossover.flushTails();
    bands.settle();

    // A host that hands over a NaN or infinite sample would otherwise leave
    // the filters and envelopes broken for good, and every later block
    // silent or NaN until the next activation; restart them instead.
    if (crossover.broken() || bands.broken()) {
        crossover.clear();
        bands.clearSignals();
    }
}

} // namespace kelvane
