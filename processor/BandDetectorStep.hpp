// The per-frame step of a band detector (ShaperEngine::processBand), kept
// inline so that the engine's frame loop can fold it in; processBand is this
// step on one of the engine's bands.
#pragma once

#include "ShaperEngine.hpp"

#include <cmath>

namespace kelvane {

namespace detail {

inline float stepToward(float v, float target, float coef)
{
    return (v - target) * coef + target;
}

// Base-10 logarithm as the natural one scaled: within an ulp or two of
// log10 and about half its cost, which matters at several calls per band
// and frame. Exactly 0 for 1.
inline float log10Fast(float x)
{
    return std::log(x) * 0.43429448f;
}

} // namespace detail

// Advances detector `d` by one frame of the band's samples; the engine's
// power and makeup coefficients are passed in. Returns the wet factor and
// the applied gain in dB.
inline BandResult stepBand(BandDetector& d, float powerCoef, float makeupCoef, float left, float right)
{
    using detail::log10Fast;
    using detail::stepToward;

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

    // The logarithms and exponentials below dominate the cost of a frame.
    // Each one is skipped where its result cannot matter or is known
    // exactly (a zero amount, a gain of 0 dB, equal powers), which leaves
    // every result as it would be with the full computation.
    float att = 0.0f;
    if (d.fastEnv > d.slowEnv) {
        d.slowEnv = stepToward(d.slowEnv, d.fastEnv, d.slowCoef);
        if (d.attackAmount != 0.0f)
            att = log10Fast((d.fastEnv + 1e-9f) / (d.slowEnv + 1e-9f));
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

    float s = 0.0f;
    if (d.sustainAmount != 0.0f) {
        s = d.sustainAmount * 20.0f * log10Fast((d.sustainEnv + 1e-9f) / (d.fastEnv + 1e-9f));
        if (s > 12.0f)
            s = 12.0f;
        if (s < -30.0f)
            s = -30.0f;
    }

    // Fade the shaping in between -78 and -60 dBFS of sustain level; from
    // -60 dBFS up (a level of 1e-3, log10 -3) the weight is 1.
    float target = a + s;
    if (target != 0.0f) {
        const float u = d.sustainEnv + 1e-9f;
        if (!(u >= 1e-3f)) {
            const float sl = log10Fast(u);
            const float t = (20.0f * sl + 78.0f) * 0.055555556f;
            float w;
            if (t <= 0.0f)
                w = 0.0f;
            else if (sl < -3.0f)
                w = t * t * (3.0f - 2.0f * t);
            else
                w = 1.0f;
            target *= w;
        }
    }

    d.gainDb = stepToward(d.gainDb, target, d.gainSmoothCoef);
    if (std::fabs(d.gainDb) < 1e-6f)
        d.gainDb = 0.0f;

    const float gdb = d.bandOn * d.gainDb;
    const float g = gdb == 0.0f ? 1.0f : dbToGain(gdb);

    d.powerIn = stepToward(d.powerIn, ms, powerCoef);
    d.powerOut = stepToward(d.powerOut, g * g * ms, powerCoef);
    if (d.powerIn > 1e-9f && d.powerOut > 1e-12f) {
        const float r = d.powerIn == d.powerOut ? 0.0f : log10Fast(d.powerIn / d.powerOut);
        const float makeupTarget = r > -1.2f ? (10.0f * r < 12.0f ? 10.0f * r : 12.0f) : -12.0f;
        d.makeupDb = stepToward(d.makeupDb, makeupTarget, makeupCoef);
    }

    const float mx = d.makeupDb * 0.05f * (d.autoGain * d.bandOn) * 2.3025851f;
    const float mk = mx == 0.0f ? 1.0f : std::exp(mx);

    return BandResult { d.level * mk * g, gdb };
}

} // namespace kelvane
