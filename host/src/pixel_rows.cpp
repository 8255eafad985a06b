// Rows of straight-alpha RGBA pixels into premultiplied world pixels.
#include "varnu_host/world.h"

#include <bit>

namespace varnu::host {

namespace {

static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");
static_assert(sizeof(PF_Pixel) == 4);

// Pixels read and written as whole words, whatever type their memory has.
typedef uint32_t __attribute__((may_alias)) PixelWord;

// Bytes R,G,B,A read as a little-endian word have alpha on top.
constexpr uint32_t kRgbaAlpha = 0xFF000000u;

// premultiply()'s rounding of every channel under every alpha, looked up
// rather than divided per pixel: [alpha][channel].
struct PremultiplyTable {
    uint8_t times_alpha[256][256];
};

const PremultiplyTable& premultiply_table() {
    static const PremultiplyTable* table = [] {
        auto* made = new PremultiplyTable;
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                made->times_alpha[a][c] = premultiply(PF_Pixel{uint8_t(a), uint8_t(c), 0, 0}).red;
        return made;
    }();
    return *table;
}

bool all_opaque(const PixelWord* words, int32_t count) {
    uint32_t all = kRgbaAlpha;
    for (int32_t x = 0; x < count; ++x) all &= words[x];
    return all == kRgbaAlpha;
}

}  // namespace

// A row is tested whole first, so that an opaque row (most frames) is one
// loop of rotations that the compiler turns into vector code; in place, a
// loop over one pointer, which needs no overlap check to be vectorised.
void straight_rgba_to_pixels(const uint32_t* rgba, PF_Pixel* pixels, int32_t count) {
    const auto* from = reinterpret_cast<const PixelWord*>(rgba);
    auto* to = reinterpret_cast<PixelWord*>(pixels);
    if (all_opaque(from, count)) {
        if (static_cast<const void*>(from) == static_cast<void*>(to)) {
            for (int32_t x = 0; x < count; ++x) to[x] = std::rotl(to[x], 8);
        } else {
            for (int32_t x = 0; x < count; ++x) to[x] = std::rotl(from[x], 8);
        }
        return;
    }
    const PremultiplyTable& table = premultiply_table();
    for (int32_t x = 0; x < count; ++x) {
        const uint32_t word = from[x];  // read whole before the pixel is written
        const uint8_t alpha = uint8_t(word >> 24);
        const uint8_t* times_alpha = table.times_alpha[alpha];
        pixels[x] = PF_Pixel{alpha, times_alpha[uint8_t(word)], times_alpha[uint8_t(word >> 8)],
                             times_alpha[uint8_t(word >> 16)]};
    }
}

}  // namespace varnu::host
