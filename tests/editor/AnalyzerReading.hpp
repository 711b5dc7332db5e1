// The analyzer's plot as the tests of both systems read it from a capture
// at 100 %: where a frequency lies on its axis and where the output
// spectrum's line runs.
#pragma once

#include "Image.hpp"

#include <cmath>

namespace kelvane_test {

// Logical x of a frequency on the analyzer's axis.
inline double axisX(double hz)
{
    return 58.0 + 125.36634 * std::log(hz / 20.0);
}

// The output spectrum line is the only full-strength accent in the plot
// below the band labels: its top pixel per column, or -1.
inline int outputLineRow(const Image& img, int x)
{
    const Rgb accent{240, 164, 58};
    for (int y = 296; y < 390; ++y)
        if (colourDistance(img.at(x, y), accent) <= 40)
            return y;
    return -1;
}

// The highest point of the output spectrum line: its column and row, both
// -1 where the plot shows no line.
struct SpectrumPeak {
    int x = -1;
    int row = -1;
};
inline SpectrumPeak outputSpectrumPeak(const Image& img)
{
    SpectrumPeak peak;
    for (int x = 60; x < 922; ++x) {
        const int r = outputLineRow(img, x);
        if (r >= 0 && (peak.row < 0 || r < peak.row)) {
            peak.row = r;
            peak.x = x;
        }
    }
    return peak;
}

} // namespace kelvane_test
