/*
 * Splits stereo input into low, mid and high bands with cascaded biquads whose states carry over
 * from one split call to the next. A frame passes the low/mid sections twice; the low half then
 * goes through an all-pass while the upper half passes the mid/high sections twice. The frequency
 * setters replace coefficients only, so they can be called between chunks without resetting the
 * signal. split picks one of two builds of the same arithmetic, and clear, flushTails and broken
 * look after the states.
 */
#include "Crossover.hpp"
#include "EngineMath.hpp"

#include <cmath>
#include <initializer_list>

#ifdef KELVANE_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

namespace kelvane {

namespace {

using lanes::Lanes;

constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kInvSqrt2 = 0.707106781186547524401;

struct SectionCoefs {
    float b0, b1, b2, a1, a2;
};

// The Butterworth low-pass, high-pass and all-pass sections at one
// frequency; they share a1 and a2.
struct SectionSet {
    SectionCoefs lowPass, highPass, allPass;
};

// Bilinear-transform biquads in double precision, rounded to float only when stored. sinCosDouble
// takes angles up to 3, so f has to stay below about 0.477 of the rate. At f = rate / 4, s is 1
// and c is 0: a0 is 1.7071, the low-pass gets b0 = 0.2929, b1 = 0.5858, a1 = 0 and a2 = 0.1716,
// which gives a gain of 1 at DC.
SectionSet sectionCoefs(double f, double rate)
{
    const double w0 = f * (kTwoPi / rate);
    double s, c;
    sinCosDouble(w0, s, c);
    // sin(w0) / (2 Q) with the Butterworth Q of 1 / sqrt 2. One pass is 3 dB down at f, so the two
    // passes in a row are 6 dB down, as a Linkwitz-Riley split needs.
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
    // The numerator is the denominator in reverse order, which keeps the magnitude at 1 and
    // changes only the phase.
    k.allPass.b0 = a2;
    k.allPass.b1 = a1;
    k.allPass.b2 = 1.0f;
    k.lowPass.a1 = k.highPass.a1 = k.allPass.a1 = a1;
    k.lowPass.a2 = k.highPass.a2 = k.allPass.a2 = a2;
    return k;
}

// Lanes {0, 1} take section a, lanes {2, 3} section b.
template <class S>
void setPair(S& s, const SectionCoefs& a, const SectionCoefs& b)
{
    s.b0 = lanes::make(a.b0, a.b0, b.b0, b.b0);
    s.b1 = lanes::make(a.b1, a.b1, b.b1, b.b1);
    s.b2 = lanes::make(a.b2, a.b2, b.b2, b.b2);
    s.a1 = lanes::make(a.a1, a.a1, b.a1, b.a1);
    s.a2 = lanes::make(a.a2, a.a2, b.a2, b.a2);
}

// Works lane by lane. A NaN fails the comparison and is kept, so broken can still find it after a
// flush.
inline Lanes flushed(Lanes z)
{
    return lanes::abs(z) < kFlushLevel ? Lanes {} : z;
}

} // namespace

// Until the setters run, each of the three bands carries the full input.
Crossover::Crossover()
{
    const SectionCoefs pass { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const SectionCoefs idle { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    for (Sections* s : { &first, &second, &upper, &upper2 }) {
        setPair(*s, pass, pass);
        s->z1 = s->z2 = Lanes {};
    }
    // Lanes 2 and 3 get zero coefficients because only the low band needs the all-pass; split
    // feeds them zeros.
    setPair(allPass, pass, idle);
    allPass.z1 = allPass.z2 = Lanes {};
}

// Both stages get the same coefficients: a fourth-order leg is one second-order section applied
// twice.
void Crossover::setLowFrequency(float fl, double rate)
{
    const SectionSet k = sectionCoefs(fl, rate);
    setPair(first, k.lowPass, k.highPass);
    setPair(second, k.lowPass, k.highPass);
}

void Crossover::setHighFrequency(float fh, double rate)
{
    const SectionSet k = sectionCoefs(fh, rate);
    const SectionCoefs idle { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    setPair(upper, k.lowPass, k.highPass);
    setPair(upper2, k.lowPass, k.highPass);
    // The all-pass has to follow fh. The mid and high legs together have exactly this phase
    // response, so the low band needs the same shift for the three bands to sum without a notch or
    // bump.
    setPair(allPass, k.allPass, idle);
}

KELVANE_LANES_INLINE void Crossover::splitFrames(const float* left, const float* right, uint32_t n, BandFrames& bands)
{
    // Local copies: the band stores cannot then alias the filter states, and
    // the states stay in registers across the chunk.
    Sections s0 = first, s1 = second, u0 = upper, u1 = upper2, ap = allPass;
    for (uint32_t i = 0; i < n; ++i) {
        const float xl = left[i];
        const float xr = right[i];
        // The input is doubled so that one tick computes both legs: halves is {low left, low
        // right, upper left, upper right}.
        const Lanes halves = s1.tick(s0.tick(lanes::make(xl, xr, xl, xr)));
        const Lanes low = ap.tick(lanes::make(halves[0], halves[1], 0.0f, 0.0f));
        // Doubled again for the second split, giving {mid left, mid right, high left, high right}.
        const Lanes midHigh = u1.tick(u0.tick(lanes::make(halves[2], halves[3], halves[2], halves[3])));
        // Regrouped from channel pairs to one vector per channel, with high repeated in the spare
        // lane.
        bands.left[i] = lanes::make(low[0], midHigh[0], midHigh[2], midHigh[2]);
        bands.right[i] = lanes::make(low[1], midHigh[1], midHigh[3], midHigh[3]);
    }
    // Only the states go back to the members; the loop leaves the coefficients as they were.
    first.z1 = s0.z1;
    first.z2 = s0.z2;
    second.z1 = s1.z1;
    second.z2 = s1.z2;
    upper.z1 = u0.z1;
    upper.z2 = u0.z2;
    upper2.z1 = u1.z1;
    upper2.z2 = u1.z2;
    allPass.z1 = ap.z1;
    allPass.z2 = ap.z2;
}

void Crossover::splitSse2(const float* left, const float* right, uint32_t n, BandFrames& bands)
{
    splitFrames(left, right, n, bands);
}

#ifdef KELVANE_HAVE_AVX2_PATH
namespace {

// Two sets of four sections in eight lanes, ticking as one.
struct WideSections {
    lanes::Lanes8 b0, b1, b2, a1, a2, z1, z2;

    KELVANE_TARGET_AVX2 KELVANE_LANES_INLINE lanes::Lanes8 tick(lanes::Lanes8 x)
    {
        const lanes::Lanes8 y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// a becomes lanes 0 to 3 and b lanes 4 to 7.
KELVANE_TARGET_AVX2 KELVANE_LANES_INLINE lanes::Lanes8 joined(Lanes a, Lanes b)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1);
}

KELVANE_TARGET_AVX2 KELVANE_LANES_INLINE Lanes lowerOf(lanes::Lanes8 v) { return _mm256_castps256_ps128(v); }
KELVANE_TARGET_AVX2 KELVANE_LANES_INLINE Lanes upperOf(lanes::Lanes8 v) { return _mm256_extractf128_ps(v, 1); }

} // namespace

// As splitFrames, with the low band's all-pass and the upper branch's first
// section side by side: both take the first split's output of the same
// frame, so one wide tick does the work of two (each lane computes what it
// computes there).
KELVANE_TARGET_AVX2 void Crossover::splitAvx2(const float* left, const float* right, uint32_t n, BandFrames& bands)
{
    Sections s0 = first, s1 = second, u1 = upper2;
    // Lower half: the all-pass; upper half: the first mid/high section. upper2 can't join them, as
    // it needs this tick's upper output for the same frame.
    WideSections w { joined(allPass.b0, upper.b0), joined(allPass.b1, upper.b1), joined(allPass.b2, upper.b2),
        joined(allPass.a1, upper.a1), joined(allPass.a2, upper.a2), joined(allPass.z1, upper.z1),
        joined(allPass.z2, upper.z2) };
    for (uint32_t i = 0; i < n; ++i) {
        const float xl = left[i];
        const float xr = right[i];
        const Lanes halves = s1.tick(s0.tick(lanes::make(xl, xr, xl, xr)));
        // {h0, h1, 0, 0} for the all-pass, {h2, h3, h2, h3} for the upper branch.
        const lanes::Lanes8 y = w.tick(joined(_mm_movelh_ps(halves, _mm_setzero_ps()), _mm_movehl_ps(halves, halves)));
        const Lanes low = lowerOf(y);
        const Lanes midHigh = u1.tick(upperOf(y));
        bands.left[i] = lanes::make(low[0], midHigh[0], midHigh[2], midHigh[2]);
        bands.right[i] = lanes::make(low[1], midHigh[1], midHigh[3], midHigh[3]);
    }
    first.z1 = s0.z1;
    first.z2 = s0.z2;
    second.z1 = s1.z1;
    second.z2 = s1.z2;
    // Each half returns to its own member, so a later call on the other path continues from the
    // same states.
    allPass.z1 = lowerOf(w.z1);
    allPass.z2 = lowerOf(w.z2);
    upper.z1 = upperOf(w.z1);
    upper.z2 = upperOf(w.z2);
    upper2.z1 = u1.z1;
    upper2.z2 = u1.z2;
}
#else
void Crossover::splitAvx2(const float* left, const float* right, uint32_t n, BandFrames& bands)
{
    splitFrames(left, right, n, bands);
}
#endif

void Crossover::split(const float* left, const float* right, uint32_t n, BandFrames& bands, VectorPath path)
{
    // The path is taken as given, with no processor check here; on x86, Avx2 requires a processor
    // that has it.
    if (path == VectorPath::Avx2)
        splitAvx2(left, right, n, bands);
    else
        splitSse2(left, right, n, bands);
}

// Silences the filters but keeps the coefficients, so no frequency has to be set again.
void Crossover::clear()
{
    for (Sections* s : { &first, &second, &upper, &upper2, &allPass })
        s->z1 = s->z2 = Lanes {};
}

void Crossover::flushTails()
{
    for (Sections* s : { &first, &second, &upper, &upper2, &allPass }) {
        s->z1 = flushed(s->z1);
        s->z2 = flushed(s->z2);
    }
}

bool Crossover::broken() const
{
    // One sum is enough: a NaN or an infinity in any term makes it non-finite.
    Lanes sum = {};
    for (const Sections* s : { &first, &second, &upper, &upper2, &allPass })
        sum = sum + s->z1 + s->z2;
    // Opposite infinities add up to a NaN and are caught too. Finite states so large that their
    // sum overflows also count as broken.
    return !std::isfinite(sum[0] + sum[1] + sum[2] + sum[3]);
}

} // namespace kelvane
