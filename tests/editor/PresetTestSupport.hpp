// What the preset tests of both systems read off the editor and its state:
// the preset menu's rows, the header's name box, and the "preset" value and
// the parameter values of a saved state chunk.
#pragma once

#include "Image.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// The tokens of a saved chunk (each ended by a 0x00 byte).
inline std::vector<std::string> chunkTokens(const std::vector<uint8_t>& chunk)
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
    return tokens;
}

// The value of the "preset" state in a saved chunk: the token after
// "preset" in the state section.
inline std::string presetInChunk(const std::vector<uint8_t>& chunk)
{
    const std::vector<std::string> tokens = chunkTokens(chunk);
    for (size_t i = 0; i + 2 < tokens.size(); ++i)
        if (tokens[i] == "__dpf_state_begin__" && tokens[i + 1] == "preset")
            return tokens[i + 2];
    return "<no preset state>";
}

// The value a saved chunk holds for the parameter with this symbol, as the
// 32-bit value it stands for; NaN when the chunk names no such parameter.
inline float valueInChunk(const std::vector<uint8_t>& chunk, const std::string& symbol)
{
    const std::vector<std::string> tokens = chunkTokens(chunk);
    size_t i = 0;
    while (i < tokens.size() && tokens[i] != "__dpf_parameters_begin__")
        ++i;
    for (++i; i + 1 < tokens.size() && tokens[i] != "__dpf_parameters_end__"; i += 2)
        if (tokens[i] == symbol)
            return std::strtof(tokens[i + 1].c_str(), nullptr);
    return std::nanf("");
}

} // namespace kelvane_test
