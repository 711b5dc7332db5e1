/*
 * Reads and compares colours in captured images and writes them out as PNG files. Pixels outside
 * an image come back as -1 per channel instead of failing, and the comparison helpers work on that
 * value like on any other. writePng() builds the whole file in memory, from raw rows to a zlib
 * stream to PNG chunks, and then writes it in one go.
 */
#include "Image.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelvane_test {

Rgb Image::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {-1, -1, -1};
    // Rows are packed without padding, three bytes per pixel: in an image 100 wide, (2, 1) starts
    // at byte (100 + 2) * 3 = 306.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Near an edge the average covers just the pixels that exist: at (0, 0) with r = 1 that is 4
// pixels, not 9. If the block misses the image altogether, the result is -1 per channel.
Rgb Image::mean(int x, int y, int r) const
{
    long sum[3] = {0, 0, 0};
    long n = 0;
    for (int yy = std::max(0, y - r); yy <= std::min(height - 1, y + r); ++yy)
        for (int xx = std::max(0, x - r); xx <= std::min(width - 1, x + r); ++xx) {
            const Rgb c = at(xx, yy);
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
            ++n;
        }
    if (n == 0)
        return {-1, -1, -1};
    return {static_cast<int>(std::lround(static_cast<double>(sum[0]) / static_cast<double>(n))),
            static_cast<int>(std::lround(static_cast<double>(sum[1]) / static_cast<double>(n))),
            static_cast<int>(std::lround(static_cast<double>(sum[2]) / static_cast<double>(n)))};
}

// Two pixels outside their images have distance 0, and one outside against pure black has distance
// 1, so a small tolerance doesn't notice a missing pixel.
int colourDistance(Rgb a, Rgb b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

Rgb blend(Rgb dst, Rgb src, double alpha)
{
    auto mix = [alpha](int d, int s) {
        // With alpha 0.25, 100 under 200 gives 75 + 50 = 125. Nothing is clamped, so alpha has to
        // lie between 0 and 1.
        return static_cast<int>(std::lround(d * (1.0 - alpha) + s * alpha));
    };
    return {mix(dst.r, src.r), mix(dst.g, src.g), mix(dst.b, src.b)};
}

std::string toString(Rgb c)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "(%d, %d, %d)", c.r, c.g, c.b);
    return buf;
}

namespace {

// The CRC that PNG chunks use, with its table built on the first call. The inversion at both ends
// lets a caller pass an earlier result as crc and carry on with more data.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// PNG stores its numbers high byte first: 960 becomes 00 00 03 C0.
void putBe32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& body)
{
    putBe32(out, static_cast<uint32_t>(body.size()));
    // The checksum covers the type and the body but not the length, so those two are joined before
    // it is taken.
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBe32(out, crc32(typed.data(), typed.size()));
}

} // namespace

bool Image::writePng(const std::string& path) const
{
    if (empty())
        return false;
    // Filter byte 0 before every row, then the zlib stream of stored blocks.
    std::vector<uint8_t> raw;
    const size_t stride = static_cast<size_t>(width) * 3;
    raw.reserve((stride + 1) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const uint8_t* row = rgb.data() + stride * static_cast<size_t>(y);
        raw.insert(raw.end(), row, row + stride);
    }
    // The zlib header: deflate with a 32 KB window. Read as one number the two bytes must divide
    // by 31, and 0x7801 = 30721 = 31 * 991 does.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    do {
        // A stored block holds at most 65535 bytes because its length field has 16 bits. An image
        // of 960 by 600 has 2881 * 600 = 1728600 raw bytes, which makes 26 full blocks and a last
        // one of 24690.
        const size_t len = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + len == raw.size();
        z.push_back(last ? 1 : 0);
        // The length goes low byte first, unlike the PNG fields, and is followed by its
        // complement, which decoders check.
        z.push_back(static_cast<uint8_t>(len));
        z.push_back(static_cast<uint8_t>(len >> 8));
        z.push_back(static_cast<uint8_t>(~len));
        z.push_back(static_cast<uint8_t>(~len >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + len));
        pos += len;
    } while (pos < raw.size());
    // The Adler-32 checksum that ends a zlib stream. It runs over the raw rows, not over the block
    // headers.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    putBe32(z, (b << 16) | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> ihdr;
    putBe32(ihdr, static_cast<uint32_t>(width));
    putBe32(ihdr, static_cast<uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace
    putChunk(out, "IHDR", ihdr);
    putChunk(out, "IDAT", z);
    putChunk(out, "IEND", {});

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first in the test so that it runs even after a short write. Its result counts
    // because buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

} // namespace kelvane_test
