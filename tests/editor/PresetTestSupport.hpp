// What the preset tests of both systems read off the editor and its state:
// the preset menu's rows, the header's name box, and the "preset" value of a
// saved state chunk.
#pragma once

#include "Image.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane_test {

// Logical units (the tests keep the window at 100 %).
constexpr double kMenuRowsTop = 56;

// Top of menu row `index` of the list, not scrolled: ten factory rows, then
// the user section below its heading.
inline double menuRowTop(int index)
{
    if (index < 10)
        return kMenuRowsTop + 24 + 26 * index;
    return kMenuRowsTop + 24 + 26 * 10 + 30 + 26 * (index - 10);
}
inline double menuRowMiddle(int index)
{
    return menuRowTop(index) + 13;
}

// Pixels of a region that differ between two captures.
inline int differingPixels(const Image& a, const Image& b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += colourDistance(a.at(x, y), b.at(x, y)) > 8 ? 1 : 0;
    return n;
}

// The inside of the header's name box (without its outline).
inline int nameBoxDifference(const Image& a, const Image& b)
{
    return differingPixels(a, b, 354, 19, 518, 44);
}

// The value of the "preset" state in a saved chunk: the token after
// "preset" in the state section.
inline std::string presetInChunk(const std::vector<uint8_t>& chunk)
{
    std::vector<std::string> tokens;
    std::string cur;
    for (uint8_t b : chunk) {
        if (b == 0) {
            tokens.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(b);
        }
    }
    for (size_t i = 0; i + 2 < tokens.size(); ++i)
        if (tokens[i] == "__dpf_state_begin__" && tokens[i + 1] == "preset")
            return tokens[i + 2];
    return "<no preset state>";
}

} // namespace kelvane_test
