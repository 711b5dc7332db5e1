// The three Barlow faces, embedded at build time (the generated source is
// written from the fetched font packages by EmbedFonts.cmake).
#pragma once

#include <cstddef>

namespace kelvane {

struct EmbeddedFont {
    const char* name;           // name registered with the drawing context
    const unsigned char* data;  // TrueType data
    unsigned int size;          // bytes
};

// Barlow Condensed SemiBold as "bcsb", Barlow Condensed Medium as "bcm",
// Barlow Medium as "bm", in this order.
constexpr size_t kEmbeddedFontCount = 3;
extern const EmbeddedFont kEmbeddedFonts[kEmbeddedFontCount];

} // namespace kelvane
