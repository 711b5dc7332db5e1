#include "EngineMath.hpp"

#include "EngineLanes.hpp"

#include <cmath>

namespace kelvane {

namespace {

// 1 / n! for the series below, each a correctly rounded double.
struct InverseFactorials {
    double v[32];
    constexpr InverseFactorials() : v()
    {
        double f = 1.0;
        v[0] = 1.0;
        for (int n = 1; n < 32; ++n) {
            f = f * static_cast<double>(n);
            v[n] = 1.0 / f;
        }
    }
};
constexpr InverseFactorials kInvFact;

} // namespace

// The 32-bit functions are the 64-bit ones rounded once: correctly rounded
// but for the rarest of cases, as the C libraries' best are.
float expFloat(float x)
{
    return static_cast<float>(expDouble(static_cast<double>(x)));
}

float logFloat(float x)
{
    return static_cast<float>(logDouble(static_cast<double>(x)));
}

float tanhFloat(float x)
{
    const double a = std::fabs(static_cast<double>(x));
    double t;
    if (a < 1e-3) {
        // Short series: no cancellation.
        const double a2 = a * a;
        t = a * (1.0 - a2 * (1.0 / 3.0 - a2 * (2.0 / 15.0)));
    } else {
        const double e = expDouble(-2.0 * a);
        t = (1.0 - e) / (1.0 + e);
    }
    return static_cast<float>(std::copysign(t, static_cast<double>(x)));
}

double logDouble(double x)
{
    // x = m 2^k with m in [sqrt 1/2, sqrt 2); ln m = 2 atanh((m - 1) / (m + 1)).
    int k;
    double m = std::frexp(x, &k); // [0.5, 1)
    if (m < 0.70710678118654752440) {
        m = m * 2.0;
        --k;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double p = 1.0 / 25.0;
    for (int n = 23; n >= 1; n -= 2)
        p = p * s2 + 1.0 / static_cast<double>(n);
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    const double fk = static_cast<double>(k);
    return (fk * kLn2Hi + 2.0 * s * p) + fk * kLn2Lo;
}

double expDouble(double x)
{
    if (!(x > -745.0))
        return x != x ? x : 0.0;
    if (x > 709.0)
        return HUGE_VAL;
    // x = k ln 2 + r, |r| <= ln 2 / 2; the series to r^13 is exact to the
    // last bit there.
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kInvLn2 = 1.44269504088896338700e+00;
    const double k = std::floor(x * kInvLn2 + 0.5);
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;
    double p = kInvFact.v[13];
    for (int n = 12; n >= 0; --n)
        p = p * r + kInvFact.v[n];
    return std::ldexp(p, static_cast<int>(k));
}

void sinCosDouble(double w, double& s, double& c)
{
    // Taylor series in w^2, for the angles of the crossover sections (0 to
    // about 2.9): terms to w^31 and w^30.
    const double w2 = w * w;
    double sinSum = 0.0;
    double cosSum = 0.0;
    for (int n = 31; n >= 1; n -= 2)
        sinSum = sinSum * w2 + ((n / 2) % 2 == 0 ? kInvFact.v[n] : -kInvFact.v[n]);
    for (int n = 30; n >= 0; n -= 2)
        cosSum = cosSum * w2 + ((n / 2) % 2 == 0 ? kInvFact.v[n] : -kInvFact.v[n]);
    s = sinSum * w;
    c = cosSum;
}

float dbToGain(float db)
{
    return expFloat(0.05f * db * kLn10);
}

float onePoleCoef(float ms, double rate)
{
    const double t = ms > 0.001f ? static_cast<double>(ms) : 0.001;
    return static_cast<float>(expDouble(-1000.0 / (t * rate)));
}

} // namespace kelvane
