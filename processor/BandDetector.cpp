// The band detectors and their gain computer: settings from the band
// parameters, and the per-frame step that turns a band's level into its
// shaping gain, auto-gain makeup and wet factor.
#include "ShaperEngine.hpp"

#include <cmath>
#include <cstring>

namespace kelvane {

namespace {

inline float stepToward(float v, float target, float coef)
{
    return (v - target) * coef + target;
}

inline float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Nearest whole number, halves away from zero, limited to the shape rows.
inline uint32_t shapeRow(float v)
{
    const float r = std::trunc(v + std::copysign(0.49999997f, v));
    if (!(r > 0.0f))
        return kShapeSnap;
    if (r >= 2.0f)
        return kShapeSmooth;
    return static_cast<uint32_t>(r);
}

inline bool sameBits(const float (&a)[4], const float (&b)[4])
{
    return std::memcmp(a, b, sizeof(a)) == 0;
}

void computeSettings(BandDetector& d, uint32_t shape, float speed, float length, float lowEdge, double rate)
{
    const ShapeTiming& t = kShapeTimings[shape];
    d.fastCoef = onePoleCoef(t.fastMs, rate);
    d.releaseCoef = onePoleCoef(t.releaseMs, rate);
    d.slowCoef = onePoleCoef(speed * t.speedFactor, rate);
    const float floorMs = 1.5f * t.releaseMs;
    d.sustainReleaseCoef = onePoleCoef(length > floorMs ? length : floorMs, rate);
    d.gainSmoothCoef = onePoleCoef(t.gainSmoothMs, rate);
    d.rmsCoef = static_cast<float>(std::exp(-500.0 / rate));

    // 0.6 periods of the band's lower edge, at most 25 ms, at least a frame.
    const double edge = lowEdge > 20.0f ? static_cast<double>(lowEdge) : 20.0;
    const double period = 0.6 / edge < 0.025 ? 0.6 / edge : 0.025;
    const double frames = std::trunc(period * rate);
    d.windowLength = frames >= 1.0 ? (frames < 2147483647.0 ? static_cast<int32_t>(frames) : 2147483647) : 1;
    d.useRms = t.useRms;
}

} // namespace

void ShaperEngine::updateBands()
{
    bool solo = false;
    for (int b = 0; b < kBandCount; ++b) {
        if (readParam(bandParamIndex(b, kBandSolo)) > 0.5f)
            solo = true;
    }
    anySolo = solo;
    const float agOn = readParam(kParamAutogain) > 0.5f ? 1.0f : 0.0f;

    const float macro = readParam(kParamKelvane);
    float m;
    if (macro <= -100.0f)
        m = 0.0f;
    else if (macro >= 100.0f)
        m = 2.0f;
    else
        m = 1.0f + 0.01f * macro;

    for (int b = 0; b < kBandCount; ++b) {
        BandDetector& d = bands[b];

        const uint32_t shape = shapeRow(readParam(bandParamIndex(b, kBandShape)));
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
            computeSettings(d, shape, key[1], key[2], key[3], sampleRate);
            std::memcpy(d.cacheKey, key, sizeof(key));
        }

        d.attackAmount = clampf(readParam(bandParamIndex(b, kBandAttack)) * m, -100.0f, 100.0f) * 0.01f;
        d.sustainAmount = clampf(readParam(bandParamIndex(b, kBandSustain)) * m, -100.0f, 100.0f) * 0.01f;

        d.bandOnTarget = readParam(bandParamIndex(b, kBandBypass)) > 0.5f ? 0.0f : 1.0f;

        const bool muted = readParam(bandParamIndex(b, kBandMute)) >= 0.5f;
        const bool soloedOut = anySolo && readParam(bandParamIndex(b, kBandSolo)) <= 0.5f;
        d.levelTarget = (muted || soloedOut) ? 0.0f : dbToGain(readParam(bandParamIndex(b, kBandLevel)));

        d.autoGainTarget = agOn;
    }
}

BandResult ShaperEngine::processBand(int band, float left, float right)
{
    BandDetector& d = bands[band];

    d.bandOn = stepToward(d.bandOn, d.bandOnTarget, d.bandOnCoef);
    d.level = stepToward(d.level, d.levelTarget, d.levelCoef);
    d.autoGain = stepToward(d.autoGain, d.autoGainTarget, d.autoGainCoef);

    const float ms = (left * left + right * right) * 0.5f;

    float det;
    if (d.useRms) {
        d.meanSquare = stepToward(d.meanSquare, ms, d.rmsCoef);
        det = std::sqrt(2.0f * d.meanSquare);
    } else {
        const float al = std::fabs(left);
        const float ar = std::fabs(right);
        det = al > ar ? al : ar;
    }

    // Windowed peak hold: the largest value of the window in progress and
    // of the last complete one.
    if (det > d.windowMax)
        d.windowMax = det;
    if (++d.windowCount >= d.windowLength) {
        d.heldMax = d.windowMax;
        d.windowMax = 0.0f;
        d.windowCount = 0;
    }
    const float wp = d.heldMax > d.windowMax ? d.heldMax : d.windowMax;

    d.fastEnv = stepToward(d.fastEnv, wp, wp > d.fastEnv ? d.fastCoef : d.releaseCoef);

    float att = 0.0f;
    if (d.fastEnv > d.slowEnv) {
        d.slowEnv = stepToward(d.slowEnv, d.fastEnv, d.slowCoef);
        att = std::log10((d.fastEnv + 1e-9f) / (d.slowEnv + 1e-9f));
    } else {
        d.slowEnv = d.fastEnv;
    }

    d.sustainEnv = stepToward(d.sustainEnv, wp, wp > d.sustainEnv ? d.fastCoef : d.sustainReleaseCoef);

    // Attack gain: boosts up to +15 dB, cuts down to -24 dB.
    float a = d.attackAmount * 20.0f * att;
    if (a > -34.285713f) {
        a = 0.7f * a;
        if (a > 15.0f)
            a = 15.0f;
    } else {
        a = -24.0f;
    }

    float s = d.sustainAmount * 20.0f * std::log10((d.sustainEnv + 1e-9f) / (d.fastEnv + 1e-9f));
    if (s > 12.0f)
        s = 12.0f;
    if (s < -30.0f)
        s = -30.0f;

    // Fade the shaping in between -78 and -60 dBFS of sustain level.
    const float sl = std::log10(d.sustainEnv + 1e-9f);
    const float t = (20.0f * sl + 78.0f) * 0.055555556f;
    float w;
    if (t <= 0.0f)
        w = 0.0f;
    else if (sl < -3.0f)
        w = t * t * (3.0f - 2.0f * t);
    else
        w = 1.0f;

    d.gainDb = stepToward(d.gainDb, (a + s) * w, d.gainSmoothCoef);
    if (std::fabs(d.gainDb) < 1e-6f)
        d.gainDb = 0.0f;

    const float gdb = d.bandOn * d.gainDb;
    // exp(0) is exactly 1; skipping it saves the call on unshaped bands.
    const float g = gdb == 0.0f ? 1.0f : dbToGain(gdb);

    d.powerIn = stepToward(d.powerIn, ms, powerCoef);
    d.powerOut = stepToward(d.powerOut, g * g * ms, powerCoef);
    if (d.powerIn > 1e-9f && d.powerOut > 1e-12f) {
        const float r = std::log10(d.powerIn / d.powerOut);
        const float target = r > -1.2f ? (10.0f * r < 12.0f ? 10.0f * r : 12.0f) : -12.0f;
        d.makeupDb = stepToward(d.makeupDb, target, makeupCoef);
    }

    const float makeupScale = d.autoGain * d.bandOn;
    const float mk = std::exp(d.makeupDb * 0.05f * makeupScale * 2.3025851f);

    return BandResult { d.level * mk * g, gdb };
}

} // namespace kelvane
