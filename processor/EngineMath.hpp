// The engine's conversions and update rules, shared by every stage and by
// the shape preview: decibels, one-pole coefficients and steps, and whole
// 32-bit values crossing threads.
#pragma once

#include <cstdint>

namespace kelvane {

// ln 10 and its inverse, as 32-bit floats: decibels to gain is
// exp(0.05 * dB * ln 10), log10 is ln times 1 / ln 10.
constexpr float kLn10 = 2.3025851f;
constexpr float kInvLn10 = 0.43429448f;

// Flush thresholds: slowly decaying powers (and output samples, -600 dBFS)
// below kFlushPower and levels and filter states below kFlushLevel become 0,
// before they reach the slow denormal range.
constexpr float kFlushPower = 1e-30f;
constexpr float kFlushLevel = 1e-20f;

// The engine's own exponential, logarithm, hyperbolic tangent, sine and
// cosine: plain IEEE arithmetic in a fixed order, so every platform's build
// gives the same bits (the C libraries' differ in the last bit). Within an
// ulp or two of the exact values; the logarithms take positive numbers,
// sinCosDouble angles from 0 to 3.
float expFloat(float x);
float logFloat(float x);
float tanhFloat(float x);
double expDouble(double x);
double logDouble(double x);
void sinCosDouble(double w, double& s, double& c);

// Decibels to linear gain, in 32-bit floats.
float dbToGain(float db);

// Coefficient of a one-pole smoother with a time constant of `ms`
// milliseconds, stepped `rate` times a second (computed in 64-bit, stored as
// 32-bit). A smoother stepped once per block of n frames takes rate / n.
float onePoleCoef(float ms, double rate);

// One step of a value toward a target.
inline float stepToward(float v, float target, float coef)
{
    return (v - target) * coef + target;
}

// Parameter values and meters cross threads as whole 32-bit values: the
// host's threads write parameters and read meters while the audio thread
// runs. Relaxed atomic access keeps each value whole without ordering cost.
inline float loadRelaxed(const float& v)
{
    float out;
    __atomic_load(&v, &out, __ATOMIC_RELAXED);
    return out;
}

inline void storeRelaxed(float& dst, float v)
{
    __atomic_store(&dst, &v, __ATOMIC_RELAXED);
}

} // namespace kelvane
