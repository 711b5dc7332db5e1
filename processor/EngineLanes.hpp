// Four 32-bit float lanes, for the engine's frame loop: the crossover runs
// four filter sections side by side and the band step runs the three bands
// side by side. Each lane computes exactly what the scalar code would, with
// IEEE operations in the same order (no reassociation, no fused
// multiply-add); the logarithm and exponential are polynomial versions
// within about an ulp of the C library's, identical on every platform.
#pragma once

#include <cstdint>

#include "EngineMath.hpp"

#if !defined(__GNUC__) && !defined(__clang__)
#error "The engine's lane types need GCC or Clang vector extensions"
#endif

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// Every lane helper is inlined, also into the functions built for AVX2
// (BandKernels, and the chunk loops' wide builds), which then run them in
// the wider instruction encoding.
#define KELVANE_LANES_INLINE inline __attribute__((always_inline))

#if defined(__x86_64__) || defined(__i386__)
#define KELVANE_HAVE_AVX2_PATH 1
// A function built for AVX2 (not FMA: no contraction, the same bits as the
// baseline).
#define KELVANE_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace kelvane::lanes {

typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t Ints __attribute__((vector_size(16)));

KELVANE_LANES_INLINE Lanes make(float a, float b, float c, float d)
{
    Lanes v = { a, b, c, d };
    return v;
}

KELVANE_LANES_INLINE Lanes splat(float a)
{
    Lanes v = { a, a, a, a };
    return v;
}

KELVANE_LANES_INLINE Lanes bitsToLanes(Ints v)
{
    Lanes r;
    __builtin_memcpy(&r, &v, sizeof(r));
    return r;
}

KELVANE_LANES_INLINE Ints lanesToBits(Lanes v)
{
    Ints r;
    __builtin_memcpy(&r, &v, sizeof(r));
    return r;
}

KELVANE_LANES_INLINE bool any(Ints mask)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_movemask_ps(bitsToLanes(mask)) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

KELVANE_LANES_INLINE bool all(Ints mask)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_movemask_ps(bitsToLanes(mask)) == 0xF;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}

// Whether lane 0, 1 or 2 is set (lane 3 left out).
KELVANE_LANES_INLINE bool anyOfThree(Ints mask)
{
#if defined(__SSE__) || defined(__x86_64__)
    return (_mm_movemask_ps(bitsToLanes(mask)) & 0x7) != 0;
#else
    return (mask[0] | mask[1] | mask[2]) != 0;
#endif
}

// {a0, a1, a2, a2}: lane 2 again in lane 3.
KELVANE_LANES_INLINE Lanes lane2Again(Lanes a)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 1, 0));
#else
    return make(a[0], a[1], a[2], a[2]);
#endif
}

// {a0, b0, a1, b1}, {a2, b2, a3, b3} and {a2, a3, a2, a3}.
KELVANE_LANES_INLINE Lanes interleaveLow(Lanes a, Lanes b)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_unpacklo_ps(a, b);
#else
    return make(a[0], b[0], a[1], b[1]);
#endif
}

KELVANE_LANES_INLINE Lanes interleaveHigh(Lanes a, Lanes b)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_unpackhi_ps(a, b);
#else
    return make(a[2], b[2], a[3], b[3]);
#endif
}

// Rows to columns: a, b, c, d become {a0, b0, c0, d0}, {a1, ...}, ...
KELVANE_LANES_INLINE void transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d)
{
    const Lanes t0 = interleaveLow(a, b);  // a0 b0 a1 b1
    const Lanes t1 = interleaveLow(c, d);  // c0 d0 c1 d1
    const Lanes t2 = interleaveHigh(a, b); // a2 b2 a3 b3
    const Lanes t3 = interleaveHigh(c, d); // c2 d2 c3 d3
    a = make(t0[0], t0[1], t1[0], t1[1]);
    b = make(t0[2], t0[3], t1[2], t1[3]);
    c = make(t2[0], t2[1], t3[0], t3[1]);
    d = make(t2[2], t2[3], t3[2], t3[3]);
}

KELVANE_LANES_INLINE Lanes upperHalf(Lanes a)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_movehl_ps(a, a);
#else
    return make(a[2], a[3], a[2], a[3]);
#endif
}

// a > b ? a : b and a < b ? a : b, lane by lane (the processor's own
// max and min are defined exactly so).
KELVANE_LANES_INLINE Lanes max(Lanes a, Lanes b)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_max_ps(a, b);
#else
    return a > b ? a : b;
#endif
}

KELVANE_LANES_INLINE Lanes min(Lanes a, Lanes b)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_min_ps(a, b);
#else
    return a < b ? a : b;
#endif
}

KELVANE_LANES_INLINE Lanes abs(Lanes v)
{
    return bitsToLanes(lanesToBits(v) & 0x7fffffff);
}

KELVANE_LANES_INLINE Lanes sqrt(Lanes v)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_sqrt_ps(v);
#else
    return make(__builtin_sqrtf(v[0]), __builtin_sqrtf(v[1]), __builtin_sqrtf(v[2]), __builtin_sqrtf(v[3]));
#endif
}

// Eight lanes, for the passes over a chunk that run wide where the
// processor has AVX2 (chosen at run time; see BandKernels).
typedef float Lanes8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

// The logarithm and exponential for any lane count: the same operations in
// the same order on every lane, so four and eight lanes give the same bits.
template <class V>
KELVANE_LANES_INLINE V splatOf(float c)
{
    V v = {};
    return v + c;
}

template <class V, class I>
KELVANE_LANES_INLINE V bitsAs(I v)
{
    V r;
    __builtin_memcpy(&r, &v, sizeof(r));
    return r;
}

template <class I, class V>
KELVANE_LANES_INLINE I bitsOf(V v)
{
    I r;
    __builtin_memcpy(&r, &v, sizeof(r));
    return r;
}

// Natural logarithm of positive normal numbers (other lanes give garbage,
// never a trap). Exactly 0 for 1.
template <class V, class I>
KELVANE_LANES_INLINE V logOf(V x)
{
    const I bits = bitsOf<I>(x);
    I e = ((bits >> 23) & 0xff) - 126;
    V m = bitsAs<V>((bits & 0x007fffff) | 0x3f000000); // [0.5, 1)
    const I small = m < 0.70710678f;
    e = e + small; // -1 where small
    m = small ? m + m - 1.0f : m - 1.0f;
    const V fe = __builtin_convertvector(e, V);
    // The polynomial c0 + c1 m + ... + c8 m^8 in Estrin's form: shorter
    // dependency chains than Horner's.
    const V z = m * m;
    const V z2 = z * z;
    const V a0 = -2.4999993993e-1f * m + 3.3333331174e-1f;
    const V a1 = -1.6668057665e-1f * m + 2.0000714765e-1f;
    const V a2 = -1.2420140846e-1f * m + 1.4249322787e-1f;
    const V a3 = -1.1514610310e-1f * m + 1.1676998740e-1f;
    const V b0 = a1 * z + a0;
    const V b1 = a3 * z + a2;
    const V p = (7.0376836292e-2f * z2 + b1) * z2 + b0;
    V y = m * z * p;
    y = y + -2.12194440e-4f * fe;
    y = y - 0.5f * z;
    V r = m + y;
    r = r + 0.693359375f * fe;
    return r;
}

// e^x for |x| up to about 87. Exactly 1 for 0.
template <class V, class I>
KELVANE_LANES_INLINE V expOf(V x)
{
    // 88 < x ? 88 : x and -87 > x ? -87 : x, as the processor's min and max
    // with the constant first.
    const V hi = splatOf<V>(88.0f);
    const V lo = splatOf<V>(-87.0f);
    x = hi < x ? hi : x;
    x = lo > x ? lo : x;
    const V t = x * 1.44269504088896341f + 0.5f;
    I n = __builtin_convertvector(t, I); // toward zero
    V fn = __builtin_convertvector(n, V);
    const I over = fn > t;
    n = n + over; // floor
    fn = __builtin_convertvector(n, V);
    x = x - fn * 0.693359375f;
    x = x - fn * -2.12194440e-4f;
    // c0 + c1 x + ... + c5 x^5, Estrin's form.
    const V z = x * x;
    const V a0 = 1.6666665459e-1f * x + 5.0000001201e-1f;
    const V a1 = 8.3334519073e-3f * x + 4.1665795894e-2f;
    const V a2 = 1.9875691500e-4f * x + 1.3981999507e-3f;
    const V p = (a2 * z + a1) * z + a0;
    const V y = p * z + x + 1.0f;
    return y * bitsAs<V>((n + 127) << 23);
}

KELVANE_LANES_INLINE Lanes log(Lanes x) { return logOf<Lanes, Ints>(x); }
KELVANE_LANES_INLINE Lanes log10(Lanes x) { return log(x) * kInvLn10; }
KELVANE_LANES_INLINE Lanes exp(Lanes x) { return expOf<Lanes, Ints>(x); }

} // namespace kelvane::lanes
