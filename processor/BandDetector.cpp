// The band detectors and their gain computer: settings from the band
// parameters, and the per-frame step that turns a band's level into its
// shaping gain, auto-gain makeup and wet factor.
#include "ShaperEngine.hpp"
#include "BandDetectorStep.hpp"

#include <cmath>
#include <cstring>

namespace kelvane {

// Nearest whole number, halves away from zero, limited to the shape rows.
uint32_t shapeRowOf(float v)
{
    // Adds the largest float below 0.5 rather than 0.5 itself: 0.49999997 + 0.5 would round up to
    // 1.0 and give row 1, whereas this sum stays below 1 and truncates to 0. An exact 0.5 still
    // sums to 1.0 and gives row 1.
    const float r = std::trunc(v + std::copysign(0.49999997f, v));
    // Negated so that NaN, which fails the comparison, takes the first row and never reaches the
    // integer cast.
    if (!(r > 0.0f))
        return kShapeSnap;
    if (r >= 2.0f)
        return kShapeSmooth;
    return static_cast<uint32_t>(r);
}

namespace {

inline bool sameBits(const float (&a)[4], const float (&b)[4])
{
    // Comparing bits makes an unchanged NaN count as equal, so it does not force a recompute on
    // each update; 0 and -0 count as different.
    return std::memcmp(a, b, sizeof(a)) == 0;
}

} // namespace

void setDetectorTimings(BandDetector& d, uint32_t shape, float speed, float length, float lowEdge, double rate)
{
    const ShapeTiming& t = kShapeTimings[shape];
    d.fastCoef = onePoleCoef(t.fastMs, rate);
    d.releaseCoef = onePoleCoef(t.releaseMs, rate);
    d.slowCoef = onePoleCoef(speed * t.speedFactor, rate);
    // The sustain release is held to at least 1.5 times the shape's own release; a NaN length
    // gives this floor too.
    const float floorMs = 1.5f * t.releaseMs;
    d.sustainReleaseCoef = onePoleCoef(length > floorMs ? length : floorMs, rate);
    d.gainSmoothCoef = onePoleCoef(t.gainSmoothMs, rate);
    d.rmsCoef = static_cast<float>(std::exp(-500.0 / rate));

    // 0.6 periods of the band's lower edge, at most 25 ms, at least a frame.
    const double edge = lowEdge > 20.0f ? static_cast<double>(lowEdge) : 20.0;
    const double period = 0.6 / edge < 0.025 ? 0.6 / edge : 0.025;
    const double frames = std::trunc(period * rate);
    // At 48 kHz a 250 Hz edge gives 0.0024 s, 115.2 frames, so 115; a 20 Hz edge meets the cap and
    // gives 1200. Both limits are tested before the cast, which is undefined outside the int32_t
    // range.
    d.windowLength = frames >= 1.0 ? (frames < 2147483647.0 ? static_cast<int32_t>(frames) : 2147483647) : 1;
    d.useRms = t.useRms;
}

void ShaperEngine::updateBands()
{
    bool solo = false;
    for (int b = 0; b < kBandCount; ++b) {
        if (readParam(bandParamIndex(b, kBandSolo)) > 0.5f)
            solo = true;
    }
    anySolo = solo;
    const float agOn = readParam(kParamAutogain) > 0.5f ? 1.0f : 0.0f;

    const float m = macroScale(readParam(kParamKelvane));

    for (int b = 0; b < kBandCount; ++b) {
        BandDetector& d = bands[b];

        const uint32_t shape = shapeRowOf(readParam(bandParamIndex(b, kBandShape)));
        float lowEdge = 20.0f;
        if (b == 1)
            lowEdge = readParam(kParamXlow);
        else if (b == 2)
            lowEdge = readParam(kParamXhigh);
        const float key[4] = {
            static_cast<float>(shape),
            readParam(bandParamIndex(b, kBandSpeed)),
            readParam(bandParamIndex(b, kBandLength)),
            lowEdge,
        };
        if (!sameBits(key, d.cacheKey)) {
            setDetectorTimings(d, shape, key[1], key[2], key[3], sampleRate);
            std::memcpy(d.cacheKey, key, sizeof(key));
        }

        d.attackAmount = macroScaledAmount(readParam(bandParamIndex(b, kBandAttack)), m) * 0.01f;
        d.sustainAmount = macroScaledAmount(readParam(bandParamIndex(b, kBandSustain)), m) * 0.01f;

        // Bypass brings the shaping and makeup dB to 0, a factor of 1, so the band still passes;
        // mute and solo act on the level instead and silence it.
        d.bandOnTarget = readParam(bandParamIndex(b, kBandBypass)) > 0.5f ? 0.0f : 1.0f;

        const bool muted = readParam(bandParamIndex(b, kBandMute)) >= 0.5f;
        const bool soloedOut = anySolo && readParam(bandParamIndex(b, kBandSolo)) <= 0.5f;
        d.levelTarget = (muted || soloedOut) ? 0.0f : dbToGain(readParam(bandParamIndex(b, kBandLevel)));

        d.autoGainTarget = agOn;
    }
}

BandResult ShaperEngine::processBand(int band, float left, float right)
{
    // The frame loop's step, on this band alone (in every lane).
    BandDetector& d = bands[band];
    const BandDetector* const lanesOf[4] = { &d, &d, &d, &d };
    BandLanes step;
    step.load(lanesOf);
    lanes::Lanes wetFactor, appliedDb;
    step.step(lanes::splat(left), lanes::splat(right), powerCoef, makeupCoef, wetFactor, appliedDb);
    // The step changed lane copies only, so without this the envelopes would not carry over to the
    // next frame. Lane 0 serves because all four are equal.
    step.store(d, 0);
    return BandResult { wetFactor[0], appliedDb[0] };
}

} // namespace kelvane
