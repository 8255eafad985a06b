#include "pixel_conversions.h"

#include <bit>
#include <cstring>

namespace varnu::adapter {

namespace {

static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");
static_assert(sizeof(PF_Pixel) == 4);

// Bytes A,R,G,B read as a little-endian word have alpha at the bottom.
constexpr uint32_t kArgbAlpha = 0x000000FFu;

// A world's pixels read and written as whole words.
typedef uint32_t __attribute__((may_alias)) PixelWord;

// The host's rounding of every premultiplied channel back to straight alpha
// under every alpha, looked up rather than divided per pixel: [alpha][channel].
struct StraightTable {
    uint8_t straight[256][256];
};

const StraightTable& straight_table() {
    static const StraightTable* table = [] {
        auto* made = new StraightTable;
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                made->straight[a][c] = host::unpremultiply(PF_Pixel{uint8_t(a), uint8_t(c), 0, 0}).red;
        return made;
    }();
    return *table;
}

bool all_opaque(const PixelWord* words, int32_t count, uint32_t alpha) {
    uint32_t all = alpha;
    for (int32_t x = 0; x < count; ++x) all &= words[x];
    return all == alpha;
}

}  // namespace

void straight_rgba_to_world(const uint32_t* rgba, host::World& world) {
    const int32_t width = world.width();
    for (int32_t y = 0; y < world.height(); ++y)
        host::straight_rgba_to_pixels(rgba + size_t(y) * size_t(width), world.row(y), width);
}

// Rows are tested whole first, so that opaque rows (most frames) are one
// loop of rotations that the compiler turns into vector code.
void world_to_straight_rgba(const host::World& world, uint32_t* rgba) {
    const int32_t width = world.width();
    for (int32_t y = 0; y < world.height(); ++y) {
        const PF_Pixel* from = world.row(y);
        auto* words = reinterpret_cast<const PixelWord*>(from);
        uint32_t* to = rgba + size_t(y) * size_t(width);
        if (all_opaque(words, width, kArgbAlpha)) {
            for (int32_t x = 0; x < width; ++x) to[x] = std::rotr(words[x], 8);
            continue;
        }
        const StraightTable& table = straight_table();
        for (int32_t x = 0; x < width; ++x) {
            const PF_Pixel p = from[x];
            const uint8_t* over_alpha = table.straight[p.alpha];
            uint8_t b[4] = {over_alpha[p.red], over_alpha[p.green], over_alpha[p.blue], p.alpha};
            std::memcpy(&to[x], b, 4);
        }
    }
}

}  // namespace varnu::adapter
