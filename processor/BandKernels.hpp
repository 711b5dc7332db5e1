// The band step's logarithm and exponential passes over a chunk: plain loops
// over arrays of the bank's lanes (frame after frame, four lanes each), run
// four lanes at a time on the SSE2 baseline or eight at a time where the
// processor has AVX2. Both do the same IEEE operations on every element, so
// they give the same bits; the choice is made once, at run time.
#pragma once

#include <cstdint>

namespace kelvane {

enum class VectorPath { Sse2, Avx2 };

// The per-band amounts as the passes read them: the three bands' values
// over and over, a whole number of periods for either width.
constexpr uint32_t kAmountTableSize = 24;

// Arrays hold `count` floats, a multiple of 8; the amounts are tables of
// kAmountTableSize floats, element i belonging to band i % 3.
struct BandKernels {
    // The path these belong to; the chunk loops around them follow it.
    VectorPath path;
    // Shaping gain targets (A + S) * w from the envelopes: attack gain where
    // attackMask is set (else 0), sustain gain when withSustain (else 0),
    // and the quiet-signal weight (computed where withQuiet).
    void (*shapingTargets)(const float* fast, const float* slow, const int32_t* attackMask, const float* sustainEnv,
        const float* attackAmount, const float* sustainAmount, bool withAttack, bool withSustain, bool withQuiet,
        uint32_t count, float* target);
    // dbToGain of every element.
    void (*gains)(const float* db, uint32_t count, float* gain);
    // Auto-gain makeup targets from the band power before and after shaping.
    void (*makeupTargets)(const float* powerIn, const float* powerOut, uint32_t count, float* target);
    // Wet factors level * dbToGain(makeup * share) * gain.
    void (*wetFactors)(const float* makeupDb, const float* share, const float* level, const float* gain,
        uint32_t count, float* wet);
};

// The best path this processor runs.
VectorPath bestVectorPath();
// The kernels of a path; a path the processor lacks gives the baseline's.
const BandKernels& bandKernels(VectorPath path);

} // namespace kelvane
