#include "BandBank.hpp"

#include "EngineMath.hpp"
#include "ShapeTimings.hpp"

#include <cmath>
#include <initializer_list>
#include <cstring>

namespace kelvane {

namespace {

using lanes::Ints;
using lanes::Lanes;

KELVANE_LANES_INLINE Lanes stepLanes(Lanes v, Lanes target, Lanes coef)
{
    return (v - target) * coef + target;
}

KELVANE_LANES_INLINE Lanes load(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

KELVANE_LANES_INLINE void store(float* p, Lanes v)
{
    std::memcpy(p, &v, sizeof(v));
}

inline Lanes flushBelow(Lanes v, float limit)
{
    return v < limit ? Lanes {} : v;
}

inline Lanes settleOn(Lanes v, Lanes target)
{
    return lanes::abs(v - target) < kFlushLevel ? target : v;
}

// Packed arrays: the three bands of a frame side by side, frame after
// frame.
constexpr uint32_t kPacked = 3;

// The floats of a chunk's packed arrays, rounded up to whole wide passes.
KELVANE_LANES_INLINE uint32_t packedCount(uint32_t frames)
{
    return (frames * kPacked + 7) & ~7u;
}

// A frame's values from a packed array, the high band's again in lane 3 (a
// store there writes the next frame's first band, which the next store
// overwrites).
KELVANE_LANES_INLINE Lanes loadPacked(const float* p, uint32_t frame)
{
    return lanes::lane2Again(load(p + kPacked * frame));
}

// The same without the shuffle, lane 3 holding the next frame's first band:
// for the gain computer's states, whose lane 3 nothing reads (their tests
// leave it out).
KELVANE_LANES_INLINE Lanes loadPackedBands(const float* p, uint32_t frame)
{
    return load(p + kPacked * frame);
}

KELVANE_LANES_INLINE void storePacked(float* p, uint32_t frame, Lanes v)
{
    store(p + kPacked * frame, v);
}

} // namespace

uint32_t shapeRowOf(float v)
{
    const float r = std::trunc(v + std::copysign(0.49999997f, v));
    if (!(r > 0.0f))
        return kShapeSnap;
    if (r >= 2.0f)
        return kShapeSmooth;
    return static_cast<uint32_t>(r);
}

BandBank::BandBank()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    bandOnTarget = levelTarget = autoGainTarget = lanes::splat(1.0f);
    forgetTimings();
}

void BandBank::forgetTimings()
{
    // A key no band setting can produce.
    for (auto& key : timingKey)
        for (float& k : key)
            k = -1.0f;
}

void BandBank::setTimings(int lane, uint32_t shape, float speed, float length, float lowEdge, double rate)
{
    const float key[4] = { static_cast<float>(shape), speed, length, lowEdge };
    if (std::memcmp(key, timingKey[lane], sizeof(key)) == 0)
        return;
    std::memcpy(timingKey[lane], key, sizeof(key));

    const ShapeTiming& t = kShapeTimings[shape];
    fastCoef[lane] = onePoleCoef(t.fastMs, rate);
    releaseCoef[lane] = onePoleCoef(t.releaseMs, rate);
    slowCoef[lane] = onePoleCoef(speed * t.speedFactor, rate);
    const float floorMs = 1.5f * t.releaseMs;
    sustainReleaseCoef[lane] = onePoleCoef(length > floorMs ? length : floorMs, rate);
    gainSmoothCoef[lane] = onePoleCoef(t.gainSmoothMs, rate);
    rmsCoef[lane] = onePoleCoef(2.0f, rate);

    // 0.6 periods of the band's lower edge, at most 25 ms, at least a frame.
    const double edge = lowEdge > 20.0f ? static_cast<double>(lowEdge) : 20.0;
    const double period = 0.6 / edge < 0.025 ? 0.6 / edge : 0.025;
    const double frames = std::trunc(period * rate);
    windowLength[lane] = frames >= 1.0 ? (frames < 2147483647.0 ? static_cast<int32_t>(frames) : 2147483647) : 1;
    useRms[lane] = t.useRms ? -1 : 0;
}

void BandBank::setAmounts(int lane, float attack, float sustain)
{
    attackAmount[lane] = attack;
    sustainAmount[lane] = sustain;
    for (uint32_t i = static_cast<uint32_t>(lane); lane < 3 && i < kAmountTableSize; i += kPacked) {
        attackTable[i] = attack;
        sustainTable[i] = sustain;
    }
}

void BandBank::setTargets(int lane, float on, float lvl, float ag)
{
    bandOnTarget[lane] = on;
    levelTarget[lane] = lvl;
    autoGainTarget[lane] = ag;
}

void BandBank::setSmoothing(float coef)
{
    bandOnCoef = levelCoef = autoGainCoef = lanes::splat(coef);
}

void BandBank::copyLane(int to, int from)
{
    for (Lanes* v : { &attackAmount, &sustainAmount, &fastCoef, &releaseCoef, &slowCoef, &sustainReleaseCoef,
             &gainSmoothCoef, &rmsCoef, &meanSquare, &windowMax, &heldMax, &fastEnv, &slowEnv, &sustainEnv,
             &gainDb, &bandOn, &bandOnCoef, &level, &levelCoef, &autoGain, &autoGainCoef, &bandOnTarget,
             &levelTarget, &autoGainTarget, &powerIn, &powerOut, &makeupDb })
        (*v)[to] = (*v)[from];
    for (Ints* v : { &windowLength, &useRms, &windowCount })
        (*v)[to] = (*v)[from];
    std::memcpy(timingKey[to], timingKey[from], sizeof(timingKey[to]));
}

void BandBank::clearSignals()
{
    meanSquare = windowMax = heldMax = Lanes {};
    fastEnv = slowEnv = sustainEnv = Lanes {};
    gainDb = Lanes {};
    windowCount = Ints {};
    powerIn = powerOut = makeupDb = Lanes {};
}

void BandBank::jumpToTargets()
{
    bandOn = bandOnTarget;
    level = levelTarget;
    autoGain = autoGainTarget;
}

template <bool kGliding, bool kRms, bool kEveryAttack>
KELVANE_LANES_INLINE BandBank::EnvelopeFlags BandBank::envelopes(const BandFrames& in, uint32_t n, Lanes power)
{
    Scratch& s = scratch;
    const Ints hasAttack = attackAmount != 0.0f;
    EnvelopeFlags flags { Ints {}, Ints {} };
    const Lanes share = autoGain * bandOn;
    // The states in locals for the loop (the scratch stores cannot alias
    // them), written back after it.
    auto bandOn_ = bandOn;
    auto level_ = level;
    auto autoGain_ = autoGain;
    auto meanSquare_ = meanSquare;
    auto windowMax_ = windowMax;
    auto windowCount_ = windowCount;
    auto heldMax_ = heldMax;
    auto fastEnv_ = fastEnv;
    auto slowEnv_ = slowEnv;
    auto sustainEnv_ = sustainEnv;
    auto powerIn_ = powerIn;
    for (uint32_t k = 0; k < n; ++k) {
        const Lanes left = in.left[k];
        const Lanes right = in.right[k];
        if (kGliding) {
            bandOn_ = stepLanes(bandOn_, bandOnTarget, bandOnCoef);
            level_ = stepLanes(level_, levelTarget, levelCoef);
            autoGain_ = stepLanes(autoGain_, autoGainTarget, autoGainCoef);
        }

        const Lanes ms = (left * left + right * right) * 0.5f;

        // Detector: 2 ms RMS of both channels, or the stereo peak.
        const Lanes peak = lanes::max(lanes::abs(left), lanes::abs(right));
        Lanes det = peak;
        if (kRms) {
            const Lanes rmsMean = stepLanes(meanSquare_, ms, rmsCoef);
            meanSquare_ = useRms ? rmsMean : meanSquare_;
            det = useRms ? lanes::sqrt(2.0f * meanSquare_) : peak;
        }

        // Windowed peak hold: the largest value of the window in progress
        // and of the last complete one.
        windowMax_ = lanes::max(det, windowMax_);
        windowCount_ = windowCount_ + 1;
        const Ints full = windowCount_ >= windowLength;
        heldMax_ = full ? windowMax_ : heldMax_;
        windowMax_ = full ? Lanes {} : windowMax_;
        windowCount_ = full ? Ints {} : windowCount_;
        const Lanes wp = lanes::max(heldMax_, windowMax_);

        fastEnv_ = stepLanes(fastEnv_, wp, wp > fastEnv_ ? fastCoef : releaseCoef);

        // Slow envelope: rises after the fast one, falls with it at once.
        const Ints rising = fastEnv_ > slowEnv_;
        slowEnv_ = rising ? stepLanes(slowEnv_, fastEnv_, slowCoef) : fastEnv_;
        // The attack ratio is taken in a frame where some band rises with an
        // attack amount; elsewhere it is 0. With an attack amount in every
        // lane that is simply where the band rises.
        const Ints mask = kEveryAttack || lanes::any(rising & hasAttack) ? rising : Ints {};
        flags.attack |= mask;

        sustainEnv_ = stepLanes(sustainEnv_, wp, wp > sustainEnv_ ? fastCoef : sustainReleaseCoef);
        flags.quiet |= (sustainEnv_ + 1e-9f) < 1e-3f;

        powerIn_ = stepLanes(powerIn_, ms, power);

        storePacked(s.fast, k, fastEnv_);
        storePacked(s.slow, k, slowEnv_);
        storePacked(s.sustainEnv, k, sustainEnv_);
        std::memcpy(s.attackMask + kPacked * k, &mask, sizeof(mask));
        store(s.meanSquare + 4 * k, ms);
        store(s.bandOn + 4 * k, bandOn_);
        storePacked(s.level, k, level_);
        storePacked(s.share, k, kGliding ? autoGain_ * bandOn_ : share);
        storePacked(s.powerIn, k, powerIn_);
    }
    bandOn = bandOn_;
    level = level_;
    autoGain = autoGain_;
    meanSquare = meanSquare_;
    windowMax = windowMax_;
    windowCount = windowCount_;
    heldMax = heldMax_;
    fastEnv = fastEnv_;
    slowEnv = slowEnv_;
    sustainEnv = sustainEnv_;
    powerIn = powerIn_;
    return flags;
}

void BandBank::step(const BandFrames& in, uint32_t n, float powerCoef, float makeupCoef, const BandKernels& kernels,
    float* wetFactor, Lanes* appliedDb, Lanes& gainLow, Lanes& gainHigh)
{
    if (kernels.path == VectorPath::Avx2)
        stepAvx2(in, n, powerCoef, makeupCoef, kernels, wetFactor, appliedDb, gainLow, gainHigh);
    else
        stepSse2(in, n, powerCoef, makeupCoef, kernels, wetFactor, appliedDb, gainLow, gainHigh);
}

void BandBank::stepSse2(const BandFrames& in, uint32_t n, float powerCoef, float makeupCoef,
    const BandKernels& kernels, float* wetFactor, Lanes* appliedDb, Lanes& gainLow, Lanes& gainHigh)
{
    stepFrames(in, n, powerCoef, makeupCoef, kernels, wetFactor, appliedDb, gainLow, gainHigh);
}

#ifdef KELVANE_HAVE_AVX2_PATH
KELVANE_TARGET_AVX2
#endif
void BandBank::stepAvx2(const BandFrames& in, uint32_t n, float powerCoef, float makeupCoef,
    const BandKernels& kernels, float* wetFactor, Lanes* appliedDb, Lanes& gainLow, Lanes& gainHigh)
{
    stepFrames(in, n, powerCoef, makeupCoef, kernels, wetFactor, appliedDb, gainLow, gainHigh);
}

KELVANE_LANES_INLINE void BandBank::stepFrames(const BandFrames& in, uint32_t n, float powerCoef, float makeupCoef,
    const BandKernels& kernels, float* wetFactor, Lanes* appliedDb, Lanes& gainLow, Lanes& gainHigh)
{
    Scratch& s = scratch;
    const Lanes power = lanes::splat(powerCoef);
    const Lanes makeup = lanes::splat(makeupCoef);
    // Envelopes: smoothers, detector, peak hold, the fast, slow and sustain
    // envelopes and the power before shaping, frame by frame. Smoothers at
    // their targets stay there, and without an RMS band there is no mean
    // square to follow: both are left out then (the same values result).
    const bool settled = !lanes::any((bandOn != bandOnTarget) | (level != levelTarget) | (autoGain != autoGainTarget));
    const bool rms = lanes::any(useRms);
    // An attack amount in every lane (the defaults) spares the frame's test
    // whether some band rises with one.
    const bool everyAttack = lanes::all(attackAmount != 0.0f);
    EnvelopeFlags flags;
    if (settled && everyAttack)
        flags = rms ? envelopes<false, true, true>(in, n, power) : envelopes<false, false, true>(in, n, power);
    else if (settled)
        flags = rms ? envelopes<false, true, false>(in, n, power) : envelopes<false, false, false>(in, n, power);
    else
        flags = rms ? envelopes<true, true, false>(in, n, power) : envelopes<true, false, false>(in, n, power);
    const Ints anyAttack = flags.attack, anyQuiet = flags.quiet;
    const uint32_t count = packedCount(n);

    // Attack and sustain gains and the quiet weight.
    const bool withSustain = lanes::any(sustainAmount != 0.0f);
    kernels.shapingTargets(s.fast, s.slow, s.attackMask, s.sustainEnv, attackTable, sustainTable,
        lanes::any(anyAttack), withSustain, lanes::any(anyQuiet), count, s.target);

    // The smoothed shaping gain, snapped to exactly 0 dB near it.
    Ints anyGain = {};
    Lanes gain = gainDb;
    for (uint32_t k = 0; k < n; ++k) {
        gain = stepLanes(gain, loadPackedBands(s.target, k), gainSmoothCoef);
        gain = lanes::abs(gain) < 1e-6f ? Lanes {} : gain;
        const Lanes gdb = load(s.bandOn + 4 * k) * gain;
        gainLow = lanes::min(gdb, gainLow);
        gainHigh = lanes::max(gdb, gainHigh);
        anyGain |= gdb != 0.0f;
        storePacked(s.appliedDb, k, gdb);
    }
    gainDb = gain;
    if (lanes::anyOfThree(anyGain)) {
        kernels.gains(s.appliedDb, count, s.gain);
    } else {
        for (uint32_t k = 0; k < count / 4; ++k)
            store(s.gain + 4 * k, lanes::splat(1.0f)); // exactly 1 at 0 dB
    }

    // Auto gain: band power after the shaping gain, then the makeup where
    // both powers can be measured.
    Ints anyMeasurable = {};
    Lanes out = powerOut;
    for (uint32_t k = 0; k < n; ++k) {
        const Lanes g = loadPackedBands(s.gain, k);
        out = stepLanes(out, g * g * load(s.meanSquare + 4 * k), power);
        storePacked(s.powerOut, k, out);
        const Ints measurable = (loadPackedBands(s.powerIn, k) > 1e-9f) & (out > 1e-12f);
        std::memcpy(s.attackMask + 4 * k, &measurable, sizeof(measurable));
        anyMeasurable |= measurable;
    }
    powerOut = out;
    Ints anyMakeup = makeupDb != 0.0f;
    if (lanes::anyOfThree(anyMeasurable)) {
        kernels.makeupTargets(s.powerIn, s.powerOut, count, s.target);
        Lanes m = makeupDb;
        for (uint32_t k = 0; k < n; ++k) {
            Ints measurable;
            std::memcpy(&measurable, s.attackMask + 4 * k, sizeof(measurable));
            m = measurable ? stepLanes(m, loadPackedBands(s.target, k), makeup) : m;
            storePacked(s.makeupDb, k, m);
            anyMakeup |= m != 0.0f;
        }
        makeupDb = m;
    } else {
        for (uint32_t k = 0; k < n; ++k)
            storePacked(s.makeupDb, k, makeupDb);
    }

    // Wet factors: level, makeup and shaping gain. A makeup of 0 dB
    // everywhere is exactly 1.
    if (lanes::anyOfThree(anyMakeup)) {
        kernels.wetFactors(s.makeupDb, s.share, s.level, s.gain, count, wetFactor);
    } else {
        for (uint32_t k = 0; k < n; ++k)
            storePacked(wetFactor, k, loadPacked(s.level, k) * loadPacked(s.gain, k)); // the makeup is exactly 1
    }
    if (appliedDb != nullptr) {
        for (uint32_t k = 0; k < n; ++k)
            appliedDb[k] = loadPacked(s.appliedDb, k);
    }
}

void BandBank::settle()
{
    bandOn = settleOn(bandOn, bandOnTarget);
    level = settleOn(level, levelTarget);
    autoGain = settleOn(autoGain, autoGainTarget);
    meanSquare = flushBelow(meanSquare, kFlushPower);
    powerIn = flushBelow(powerIn, kFlushPower);
    powerOut = flushBelow(powerOut, kFlushPower);
    windowMax = flushBelow(windowMax, kFlushLevel);
    heldMax = flushBelow(heldMax, kFlushLevel);
    fastEnv = flushBelow(fastEnv, kFlushLevel);
    slowEnv = flushBelow(slowEnv, kFlushLevel);
    sustainEnv = flushBelow(sustainEnv, kFlushLevel);
}

bool BandBank::broken() const
{
    const Lanes sum = meanSquare + windowMax + heldMax + fastEnv + slowEnv + sustainEnv + gainDb + powerIn + powerOut + makeupDb;
    return !std::isfinite(sum[0] + sum[1] + sum[2]);
}

BandDetector BandBank::values(int b) const
{
    BandDetector v;
    v.attackAmount = attackAmount[b];
    v.sustainAmount = sustainAmount[b];
    v.fastCoef = fastCoef[b];
    v.releaseCoef = releaseCoef[b];
    v.slowCoef = slowCoef[b];
    v.sustainReleaseCoef = sustainReleaseCoef[b];
    v.gainSmoothCoef = gainSmoothCoef[b];
    v.rmsCoef = rmsCoef[b];
    v.windowLength = windowLength[b];
    v.useRms = useRms[b] != 0;
    v.meanSquare = meanSquare[b];
    v.windowMax = windowMax[b];
    v.heldMax = heldMax[b];
    v.fastEnv = fastEnv[b];
    v.slowEnv = slowEnv[b];
    v.sustainEnv = sustainEnv[b];
    v.gainDb = gainDb[b];
    v.windowCount = windowCount[b];
    v.bandOn = bandOn[b];
    v.bandOnCoef = bandOnCoef[b];
    v.level = level[b];
    v.levelCoef = levelCoef[b];
    v.autoGain = autoGain[b];
    v.autoGainCoef = autoGainCoef[b];
    v.bandOnTarget = bandOnTarget[b];
    v.levelTarget = levelTarget[b];
    v.autoGainTarget = autoGainTarget[b];
    v.powerIn = powerIn[b];
    v.powerOut = powerOut[b];
    v.makeupDb = makeupDb[b];
    return v;
}

} // namespace kelvane
