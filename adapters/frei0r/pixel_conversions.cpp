#include "pixel_conversions.h"

#include <bit>
#include <cstring>

namespace varnu::adapter {

namespace {

static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");

// Bytes R,G,B,A read as a little-endian word have alpha on top; bytes
// A,R,G,B have it at the bottom.
constexpr uint32_t kRgbaOpaque = 0xFF000000u;
constexpr uint32_t kArgbOpaque = 0x000000FFu;

}  // namespace

void straight_rgba_to_world(const uint32_t* rgba, host::World& world) {
    const int32_t width = world.width();
    for (int32_t y = 0; y < world.height(); ++y) {
        const uint32_t* from = rgba + size_t(y) * size_t(width);
        PF_Pixel* to = world.row(y);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t word = from[x];
            if ((word & kRgbaOpaque) == kRgbaOpaque) {
                word = std::rotl(word, 8);
                std::memcpy(&to[x], &word, 4);
            } else {
                uint8_t b[4];
                std::memcpy(b, &word, 4);
                to[x] = host::premultiply(PF_Pixel{b[3], b[0], b[1], b[2]});
            }
        }
    }
}

void world_to_straight_rgba(const host::World& world, uint32_t* rgba) {
    const int32_t width = world.width();
    for (int32_t y = 0; y < world.height(); ++y) {
        const PF_Pixel* from = world.row(y);
        uint32_t* to = rgba + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t word;
            std::memcpy(&word, &from[x], 4);
            if ((word & kArgbOpaque) == kArgbOpaque) {
                to[x] = std::rotr(word, 8);
            } else {
                PF_Pixel p = host::unpremultiply(from[x]);
                uint8_t b[4] = {p.red, p.green, p.blue, p.alpha};
                std::memcpy(&to[x], b, 4);
            }
        }
    }
}

}  // namespace varnu::adapter
