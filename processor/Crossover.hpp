// The crossover: per channel two fourth-order Linkwitz-Riley splits (low,
// mid, high), kept for good in lanes: four filter sections side by side,
// both channels of two sections that see the same kind of input.
#pragma once

#include "BandKernels.hpp"
#include "EngineLanes.hpp"

#include <cstdint>

namespace kelvane {

// One chunk's band samples, per frame: lanes low, mid, high and the high
// band again (the band bank's lanes).
struct BandFrames {
    lanes::Lanes left[32];
    lanes::Lanes right[32];
};

class Crossover {
public:
    // Every section passes its input unchanged.
    Crossover();

    // Coefficients of the sections at the low/mid and at the mid/high
    // frequency in force; the filter states keep their values.
    void setLowFrequency(float fl, double rate);
    void setHighFrequency(float fh, double rate);

    // Splits n frames (at most 32) of both channels into the three bands
    // (built for the vector path given; the same bits on either).
    void split(const float* left, const float* right, uint32_t n, BandFrames& bands, VectorPath path);

    void clear();
    // Filter tails below 1e-20 become 0 (they would otherwise settle in the
    // denormal range).
    void flushTails();
    // True when a state is no longer a finite number.
    bool broken() const;

private:
    struct Sections {
        lanes::Lanes b0, b1, b2, a1, a2, z1, z2;

        KELVANE_LANES_INLINE lanes::Lanes tick(lanes::Lanes x)
        {
            const lanes::Lanes y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    // Lanes: left and right of the first section, then of the second.
    // {0, 2}: input to the low-pass and high-pass halves at fl; {1, 3}; {4, 6}:
    // the upper branch to mid and high at fh; {5, 7}; {8, idle}: the all-pass
    // at fh of the low band.
    Sections first, second, upper, upper2, allPass;

    void splitFrames(const float* left, const float* right, uint32_t n, BandFrames& bands);
    void splitSse2(const float* left, const float* right, uint32_t n, BandFrames& bands);
    void splitAvx2(const float* left, const float* right, uint32_t n, BandFrames& bands);
};

} // namespace kelvane
