// The per-frame step of the band detectors (ShaperEngine::processBand), run
// on the three bands side by side in four float lanes (the fourth repeats
// the high band and is never stored). The engine's frame loop loads its
// bands into lanes once per control step and stores them back after it;
// processBand runs the same step on one band.
#pragma once

#include "EngineLanes.hpp"
#include "ShaperEngine.hpp"

namespace kelvane {

// The shape row of a shape parameter value: nearest whole number, halves
// away from zero, limited to the rows (not a number: the first row).
uint32_t shapeRowOf(float v);

// A detector's coefficients and peak-hold window for a shape row, speed,
// length and lower band edge at a rate; its envelopes keep their values.
void setDetectorTimings(BandDetector& d, uint32_t shape, float speed, float length, float lowEdge, double rate);

struct BandLanes {
    using Lanes = lanes::Lanes;
    using Ints = lanes::Ints;

    Lanes attackAmount, sustainAmount;
    Lanes fastCoef, releaseCoef, slowCoef, sustainReleaseCoef, gainSmoothCoef, rmsCoef;
    Ints windowLength, useRms; // useRms: -1 where on
    Lanes meanSquare, windowMax, heldMax, fastEnv, slowEnv, sustainEnv, gainDb;
    Ints windowCount;
    Lanes bandOn, bandOnCoef, level, levelCoef, autoGain, autoGainCoef;
    Lanes bandOnTarget, levelTarget, autoGainTarget;
    Lanes powerIn, powerOut, makeupDb;

    // Lane i takes detector *d[i].
    void load(const BandDetector* const d[4])
    {
#define KELVANE_LOAD(field) field = Lanes { d[0]->field, d[1]->field, d[2]->field, d[3]->field }
#define KELVANE_LOAD_INT(field) field = Ints { d[0]->field, d[1]->field, d[2]->field, d[3]->field }
        KELVANE_LOAD(attackAmount);
        KELVANE_LOAD(sustainAmount);
        KELVANE_LOAD(fastCoef);
        KELVANE_LOAD(releaseCoef);
        KELVANE_LOAD(slowCoef);
        KELVANE_LOAD(sustainReleaseCoef);
        KELVANE_LOAD(gainSmoothCoef);
        KELVANE_LOAD(rmsCoef);
        KELVANE_LOAD_INT(windowLength);
        useRms = Ints { d[0]->useRms ? -1 : 0, d[1]->useRms ? -1 : 0, d[2]->useRms ? -1 : 0, d[3]->useRms ? -1 : 0 };
        KELVANE_LOAD(meanSquare);
        KELVANE_LOAD(windowMax);
        KELVANE_LOAD(heldMax);
        KELVANE_LOAD(fastEnv);
        KELVANE_LOAD(slowEnv);
        KELVANE_LOAD(sustainEnv);
        KELVANE_LOAD(gainDb);
        KELVANE_LOAD_INT(windowCount);
        KELVANE_LOAD(bandOn);
        KELVANE_LOAD(bandOnCoef);
        KELVANE_LOAD(level);
        KELVANE_LOAD(levelCoef);
        KELVANE_LOAD(autoGain);
        KELVANE_LOAD(autoGainCoef);
        KELVANE_LOAD(bandOnTarget);
        KELVANE_LOAD(levelTarget);
        KELVANE_LOAD(autoGainTarget);
        KELVANE_LOAD(powerIn);
        KELVANE_LOAD(powerOut);
        KELVANE_LOAD(makeupDb);
#undef KELVANE_LOAD
#undef KELVANE_LOAD_INT
    }

    // Lane i goes back to detector d (only what the step changes).
    void store(BandDetector& d, int i) const
    {
        d.meanSquare = meanSquare[i];
        d.windowMax = windowMax[i];
        d.heldMax = heldMax[i];
        d.fastEnv = fastEnv[i];
        d.slowEnv = slowEnv[i];
        d.sustainEnv = sustainEnv[i];
        d.gainDb = gainDb[i];
        d.windowCount = windowCount[i];
        d.bandOn = bandOn[i];
        d.level = level[i];
        d.autoGain = autoGain[i];
        d.powerIn = powerIn[i];
        d.powerOut = powerOut[i];
        d.makeupDb = makeupDb[i];
    }

    static Lanes stepToward(Lanes v, Lanes target, Lanes coef) { return (v - target) * coef + target; }

    // One frame: left and right band samples per lane in, the wet factor
    // and the applied gain in dB per lane out.
    void step(Lanes left, Lanes right, float powerCoef, float makeupCoef, Lanes& wetFactor, Lanes& appliedDb)
    {
        const bool anySustain = lanes::any(sustainAmount != 0.0f);
        bandOn = stepToward(bandOn, bandOnTarget, bandOnCoef);
        level = stepToward(level, levelTarget, levelCoef);
        autoGain = stepToward(autoGain, autoGainTarget, autoGainCoef);

        const Lanes ms = (left * left + right * right) * 0.5f;

        // Detector: 2 ms RMS of both channels, or the stereo peak.
        const Lanes rmsMean = stepToward(meanSquare, ms, rmsCoef);
        meanSquare = useRms ? rmsMean : meanSquare;
        const Lanes al = lanes::abs(left);
        const Lanes ar = lanes::abs(right);
        const Lanes peak = lanes::max(al, ar);
        const Lanes det = useRms ? lanes::sqrt(2.0f * meanSquare) : peak;

        // Windowed peak hold: the largest value of the window in progress
        // and of the last complete one.
        windowMax = lanes::max(det, windowMax);
        windowCount = windowCount + 1;
        const Ints full = windowCount >= windowLength;
        heldMax = full ? windowMax : heldMax;
        windowMax = full ? Lanes {} : windowMax;
        windowCount = full ? Ints {} : windowCount;
        const Lanes wp = lanes::max(heldMax, windowMax);

        fastEnv = stepToward(fastEnv, wp, wp > fastEnv ? fastCoef : releaseCoef);

        // Slow envelope: rises after the fast one, falls with it at once.
        const Ints rising = fastEnv > slowEnv;
        slowEnv = rising ? stepToward(slowEnv, fastEnv, slowCoef) : fastEnv;
        Lanes att = {};
        if (lanes::any(rising & (attackAmount != 0.0f)))
            att = rising ? lanes::log10((fastEnv + 1e-9f) / (slowEnv + 1e-9f)) : att;

        sustainEnv = stepToward(sustainEnv, wp, wp > sustainEnv ? fastCoef : sustainReleaseCoef);

        // Attack gain: boosts up to +15 dB, cuts down to -24 dB.
        Lanes a = attackAmount * 20.0f * att;
        const Lanes boost = 0.7f * a;
        a = a > -34.285713f ? lanes::min(lanes::splat(15.0f), boost) : lanes::splat(-24.0f);

        // Sustain gain; with no sustain amount in any band (the usual
        // case) it is 0 and its logarithm is not needed.
        Lanes s = {};
        if (anySustain) {
            s = sustainAmount * 20.0f * lanes::log10((sustainEnv + 1e-9f) / (fastEnv + 1e-9f));
            s = lanes::min(lanes::splat(12.0f), s);
            s = lanes::max(lanes::splat(-30.0f), s);
        }

        // Quiet-signal weight: the shaping fades in between a sustain
        // envelope of -78 dBFS and -60 dBFS (log10 of -3, a level of 1e-3;
        // the logarithm is needed only below it).
        const Lanes u = sustainEnv + 1e-9f;
        const Ints quiet = u < 1e-3f;
        Lanes w = lanes::splat(1.0f);
        if (lanes::any(quiet)) {
            const Lanes t = (20.0f * lanes::log10(u) + 78.0f) * 0.055555556f;
            w = quiet ? (t <= 0.0f ? Lanes {} : t * t * (3.0f - 2.0f * t)) : w;
        }

        gainDb = stepToward(gainDb, (a + s) * w, gainSmoothCoef);
        gainDb = lanes::abs(gainDb) < 1e-6f ? Lanes {} : gainDb;

        const Lanes gdb = bandOn * gainDb;
        const Lanes g = lanes::any(gdb != 0.0f) ? lanes::exp(0.05f * gdb * 2.3025851f) : lanes::splat(1.0f); // exactly 1 at 0 dB

        // Auto gain: band power before and after the shaping gain.
        powerIn = stepToward(powerIn, ms, lanes::splat(powerCoef));
        powerOut = stepToward(powerOut, g * g * ms, lanes::splat(powerCoef));
        const Ints measurable = (powerIn > 1e-9f) & (powerOut > 1e-12f);
        if (lanes::any(measurable)) {
            const Lanes r = lanes::log10(powerIn / powerOut);
            const Lanes r10 = 10.0f * r;
            const Lanes makeupTarget = r > -1.2f ? lanes::min(r10, lanes::splat(12.0f)) : lanes::splat(-12.0f);
            makeupDb = measurable ? stepToward(makeupDb, makeupTarget, lanes::splat(makeupCoef)) : makeupDb;
        }

        const Lanes mx = makeupDb * 0.05f * (autoGain * bandOn) * 2.3025851f;
        const Lanes m = lanes::any(mx != 0.0f) ? lanes::exp(mx) : lanes::splat(1.0f);

        wetFactor = level * m * g;
        appliedDb = gdb;
    }
};

} // namespace kelvane
