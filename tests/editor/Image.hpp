// A captured window as 8-bit RGB, with the few colour checks the editor tests
// need and a PNG writer, so that every capture can be looked at by a person.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane_test {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // width * height * 3, rows top to bottom

    bool empty() const { return width <= 0 || height <= 0; }
    Rgb at(int x, int y) const;
    // Mean colour of the (2r+1)^2 block around (x, y), clipped to the image.
    Rgb mean(int x, int y, int r) const;
    // Writes an 8-bit RGB PNG (stored deflate blocks: no compression library
    // needed, and the file stays a plain, valid PNG). Returns false on I/O error.
    bool writePng(const std::string& path) const;
};

// Largest per-channel difference.
int colourDistance(Rgb a, Rgb b);
// The colour of src drawn over dst at the given alpha, per channel.
Rgb blend(Rgb dst, Rgb src, double alpha);
std::string toString(Rgb c);

} // namespace kelvane_test
