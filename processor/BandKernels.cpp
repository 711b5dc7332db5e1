/*
 * Turns arrays of envelopes, powers and dB values into shaping targets, linear gains, makeup
 * targets and wet factors. Each pass is one template over a vector type, built at four lanes and,
 * where the AVX2 path is compiled in, at eight; bandKernels hands out the matching table of
 * function pointers. The passes keep no state between calls. The smoothing of shaping targets has
 * to come before gains, and that of makeup targets before wetFactors, so the caller runs those
 * recursive steps in between.
 */
#include "BandKernels.hpp"

#include "EngineLanes.hpp"

namespace kelvane {

namespace {

template <class V>
KELVANE_LANES_INLINE V load(const float* p)
{
    // Copying the bytes allows a pointer with no more than float alignment and avoids aliasing
    // trouble; a vector pointer cast would promise more.
    V v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}

template <class I>
KELVANE_LANES_INLINE I loadInts(const int32_t* p)
{
    I v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}

template <class V>
KELVANE_LANES_INLINE void store(float* p, V v)
{
    __builtin_memcpy(p, &v, sizeof(v));
}

template <class V, class I>
KELVANE_LANES_INLINE V log10Of(V x)
{
    return lanes::logOf<V, I>(x) * kInvLn10;
}

template <class V>
KELVANE_LANES_INLINE V minOf(V a, V b)
{
    // If either operand is NaN the comparison fails and b is returned, so argument order matters:
    // minOf(12, s) lets a NaN s through instead of turning it into 12 dB.
    return a < b ? a : b;
}

template <class V>
KELVANE_LANES_INLINE V maxOf(V a, V b)
{
    return a > b ? a : b;
}

template <class V, class I>
KELVANE_LANES_INLINE void shapingTargetsOf(const float* fast, const float* slow, const int32_t* attackMask,
    const float* sustainEnv, const float* attackAmount, const float* sustainAmount, bool withAttack, bool withSustain,
    bool withQuiet, uint32_t count, float* target)
{
    constexpr uint32_t kWidth = sizeof(V) / sizeof(float);
    static_assert(kAmountTableSize % kWidth == 0, "the amount tables hold whole passes");
    // The table index wraps at 24, a multiple of 3 and of both widths, so bands stay matched. With
    // eight lanes it runs 0, 8, 16, 0: element 8 reads entry 8, band 2, and element 24 reads entry
    // 0, band 0.
    uint32_t phase = 0; // where this pass's elements start in the amount tables
    for (uint32_t i = 0; i < count; i += kWidth) {
        const V attack = load<V>(attackAmount + phase);
        const V sustain = load<V>(sustainAmount + phase);
        phase = phase + kWidth == kAmountTableSize ? 0 : phase + kWidth;
        const V f = load<V>(fast + i);
        const V u = load<V>(sustainEnv + i);
        // Attack gain: boosts up to +15 dB, cuts down to -24 dB.
        V att = {};
        // withAttack has to be true if any mask element is set, or that attack gain is lost. The
        // 1e-9 offsets keep silence finite: two zero envelopes give a ratio of 1 and a logarithm
        // of 0.
        if (withAttack) {
            const I mask = loadInts<I>(attackMask + i);
            const V ratio = log10Of<V, I>((f + 1e-9f) / (load<V>(slow + i) + 1e-9f));
            att = mask ? ratio : att;
        }
        V a = attack * 20.0f * att;
        const V boost = 0.7f * a;
        // The threshold is -24 / 0.7, so the cut limit joins without a jump. With an amount of 1,
        // a fast envelope ten times the slow one gives 20 * 0.7 = 14 dB; a hundred times gives 28,
        // limited to 15.
        a = a > -34.285713f ? minOf(lanes::splatOf<V>(15.0f), boost) : lanes::splatOf<V>(-24.0f);

        V s = {};
        if (withSustain) {
            s = sustain * 20.0f * log10Of<V, I>((u + 1e-9f) / (f + 1e-9f));
            s = minOf(lanes::splatOf<V>(12.0f), s);
            s = maxOf(lanes::splatOf<V>(-30.0f), s);
        }

        // Quiet-signal weight: the shaping fades in between a sustain
        // envelope of -78 dBFS and -60 dBFS (log10 of -3, a level of 1e-3;
        // the logarithm is needed only below it).
        const V level = u + 1e-9f;
        V w = lanes::splatOf<V>(1.0f);
        if (withQuiet) {
            const I quiet = level < 1e-3f;
            // Maps -78..-60 dB to 0..1, then smooths it: -69 dB gives t = 0.5 and a weight of 0.5.
            // At -60 dB t reaches 1, meeting the constant weight above.
            const V t = (20.0f * log10Of<V, I>(level) + 78.0f) * 0.055555556f;
            w = quiet ? (t <= 0.0f ? V {} : t * t * (3.0f - 2.0f * t)) : w;
        }
        store(target + i, (a + s) * w);
    }
}

template <class V, class I>
KELVANE_LANES_INLINE void gainsOf(const float* db, uint32_t count, float* gain)
{
    constexpr uint32_t kWidth = sizeof(V) / sizeof(float);
    for (uint32_t i = 0; i < count; i += kWidth)
        store(gain + i, lanes::expOf<V, I>(0.05f * load<V>(db + i) * kLn10));
}

template <class V, class I>
KELVANE_LANES_INLINE void makeupTargetsOf(const float* powerIn, const float* powerOut, uint32_t count, float* target)
{
    constexpr uint32_t kWidth = sizeof(V) / sizeof(float);
    for (uint32_t i = 0; i < count; i += kWidth) {
        // A power ratio, hence 10 and not 20 per decade: a ratio of 4 gives about 6 dB. No offset
        // guards a zero power here, so a target has meaning only where both powers are positive,
        // as BandLanes::step tests with measurable.
        const V r = log10Of<V, I>(load<V>(powerIn + i) / load<V>(powerOut + i));
        const V r10 = 10.0f * r;
        store(target + i, r > -1.2f ? minOf(r10, lanes::splatOf<V>(12.0f)) : lanes::splatOf<V>(-12.0f));
    }
}

template <class V, class I>
KELVANE_LANES_INLINE void wetFactorsOf(const float* makeupDb, const float* share, const float* level, const float* gain,
    uint32_t count, float* wet)
{
    constexpr uint32_t kWidth = sizeof(V) / sizeof(float);
    for (uint32_t i = 0; i < count; i += kWidth) {
        // Same multiplication order as in BandLanes::step; float products are not associative, so
        // regrouping can change the last bits.
        const V mx = load<V>(makeupDb + i) * 0.05f * load<V>(share + i) * kLn10;
        store(wet + i, load<V>(level + i) * lanes::expOf<V, I>(mx) * load<V>(gain + i));
    }
}

// The baseline: four lanes (SSE2 on x86-64).
void shapingTargets4(const float* fast, const float* slow, const int32_t* attackMask, const float* sustainEnv,
    const float* attackAmount, const float* sustainAmount, bool withAttack, bool withSustain, bool withQuiet,
    uint32_t count, float* target)
{
    shapingTargetsOf<lanes::Lanes, lanes::Ints>(fast, slow, attackMask, sustainEnv, attackAmount, sustainAmount,
        withAttack, withSustain, withQuiet, count, target);
}

void gains4(const float* db, uint32_t count, float* gain) { gainsOf<lanes::Lanes, lanes::Ints>(db, count, gain); }

void makeupTargets4(const float* powerIn, const float* powerOut, uint32_t count, float* target)
{
    makeupTargetsOf<lanes::Lanes, lanes::Ints>(powerIn, powerOut, count, target);
}

void wetFactors4(const float* makeupDb, const float* share, const float* level, const float* gain, uint32_t count,
    float* wet)
{
    wetFactorsOf<lanes::Lanes, lanes::Ints>(makeupDb, share, level, gain, count, wet);
}

constexpr BandKernels kBaseline { VectorPath::Sse2, shapingTargets4, gains4, makeupTargets4, wetFactors4 };

#ifdef KELVANE_HAVE_AVX2_PATH
// Eight lanes under AVX2.
#define KELVANE_AVX2 KELVANE_TARGET_AVX2

// Running this on a processor without AVX2 can stop the program on an illegal instruction, so it
// is reached through bandKernels, which checks first.
KELVANE_AVX2 void shapingTargets8(const float* fast, const float* slow, const int32_t* attackMask,
    const float* sustainEnv, const float* attackAmount, const float* sustainAmount, bool withAttack,
    bool withSustain, bool withQuiet, uint32_t count, float* target)
{
    shapingTargetsOf<lanes::Lanes8, lanes::Ints8>(fast, slow, attackMask, sustainEnv, attackAmount, sustainAmount,
        withAttack, withSustain, withQuiet, count, target);
}

KELVANE_AVX2 void gains8(const float* db, uint32_t count, float* gain)
{
    gainsOf<lanes::Lanes8, lanes::Ints8>(db, count, gain);
}

KELVANE_AVX2 void makeupTargets8(const float* powerIn, const float* powerOut, uint32_t count, float* target)
{
    makeupTargetsOf<lanes::Lanes8, lanes::Ints8>(powerIn, powerOut, count, target);
}

KELVANE_AVX2 void wetFactors8(const float* makeupDb, const float* share, const float* level, const float* gain,
    uint32_t count, float* wet)
{
    wetFactorsOf<lanes::Lanes8, lanes::Ints8>(makeupDb, share, level, gain, count, wet);
}

constexpr BandKernels kAvx2 { VectorPath::Avx2, shapingTargets8, gains8, makeupTargets8, wetFactors8 };
#endif

} // namespace

VectorPath bestVectorPath()
{
#ifdef KELVANE_HAVE_AVX2_PATH
    // GCC's check includes the operating system's support for the wide
    // registers (XGETBV).
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return VectorPath::Avx2;
#endif
    return VectorPath::Sse2;
}

const BandKernels& bandKernels(VectorPath path)
{
#ifdef KELVANE_HAVE_AVX2_PATH
    // The processor is queried on the first call only. A request for Avx2 may still yield the
    // baseline, so read the path from the returned table, not from the argument.
    static const bool haveAvx2 = bestVectorPath() == VectorPath::Avx2;
    if (path == VectorPath::Avx2 && haveAvx2)
        return kAvx2;
#else
    (void)path;
#endif
    return kBaseline;
}

} // namespace kelvane
