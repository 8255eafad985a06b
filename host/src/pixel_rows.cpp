// Rows of straight-alpha RGBA pixels to premultiplied world pixels and back.
#include "varnu_host/world.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNU_HOST_ROWS_X86 1
#endif

namespace varnu::host {

namespace {

static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");
static_assert(sizeof(PF_Pixel) == 4);

// Pixels read and written as whole words, whatever type their memory has.
typedef uint32_t __attribute__((may_alias)) PixelWord;

// Bytes R,G,B,A read as a little-endian word have alpha on top; bytes
// A,R,G,B have it at the bottom.
constexpr uint32_t kRgbaAlpha = 0xFF000000u;
constexpr uint32_t kArgbAlpha = 0x000000FFu;

// premultiply()'s and unpremultiply()'s rounding of every channel under
// every alpha, looked up rather than divided per pixel: [alpha][channel].
struct AlphaTables {
    uint8_t premultiplied[256][256];
    uint8_t straight[256][256];
};

const AlphaTables& alpha_tables() {
    static const AlphaTables* tables = [] {
        auto* made = new AlphaTables;
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) {
                PF_Pixel p{uint8_t(a), uint8_t(c), 0, 0};
                made->premultiplied[a][c] = premultiply(p).red;
                made->straight[a][c] = unpremultiply(p).red;
            }
        return made;
    }();
    return *tables;
}

bool all_opaque(const PixelWord* words, int32_t count, uint32_t alpha) {
    uint32_t all = alpha;
    for (int32_t x = 0; x < count; ++x) all &= words[x];
    return all == alpha;
}

typedef void (*RgbRow)(const uint8_t* rgb, PixelWord* pixels, int32_t count);

void rgb_to_pixels_plain(const uint8_t* rgb, PixelWord* pixels, int32_t count) {
    for (int32_t x = 0; x < count; ++x) {
        pixels[x] = kArgbAlpha | uint32_t(rgb[3 * x]) << 8 | uint32_t(rgb[3 * x + 1]) << 16 |
                    uint32_t(rgb[3 * x + 2]) << 24;
    }
}

#ifdef VARNU_HOST_ROWS_X86
// Four pixels from each 16 bytes read: the last pixels of a row, whose 16
// bytes would reach past it, go the plain way.
__attribute__((target("ssse3"))) void rgb_to_pixels_ssse3(const uint8_t* rgb, PixelWord* pixels,
                                                          int32_t count) {
    const __m128i order = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128i alpha = _mm_set1_epi32(int(kArgbAlpha));
    int32_t x = 0;
    for (; x + 6 <= count; x += 4) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x),
                         _mm_or_si128(_mm_shuffle_epi8(bytes, order), alpha));
    }
    rgb_to_pixels_plain(rgb + 3 * x, pixels + x, count - x);
}
#endif

RgbRow chosen_rgb_row() {
    static const RgbRow chosen = [] {
        if (portable_kernels_forced()) return &rgb_to_pixels_plain;
#ifdef VARNU_HOST_ROWS_X86
        if (__builtin_cpu_supports("ssse3")) return &rgb_to_pixels_ssse3;
#endif
        return &rgb_to_pixels_plain;
    }();
    return chosen;
}

}  // namespace

bool portable_kernels_forced() {
    static const bool forced = [] {
        const char* value = std::getenv("VARNU_PORTABLE_KERNELS");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return forced;
}

void rgb_to_pixels(const uint8_t* rgb, PF_Pixel* pixels, int32_t count) {
    chosen_rgb_row()(rgb, reinterpret_cast<PixelWord*>(pixels), count);
}

// A row is tested whole first, so that an opaque row (most frames) is one
// loop of rotations that the compiler turns into vector code; in place, a
// loop over one pointer, which needs no overlap check to be vectorised.
void straight_rgba_to_pixels(const uint32_t* rgba, PF_Pixel* pixels, int32_t count) {
    const auto* from = reinterpret_cast<const PixelWord*>(rgba);
    auto* to = reinterpret_cast<PixelWord*>(pixels);
    if (all_opaque(from, count, kRgbaAlpha)) {
        if (static_cast<const void*>(from) == static_cast<void*>(to)) {
            for (int32_t x = 0; x < count; ++x) to[x] = std::rotl(to[x], 8);
        } else {
            for (int32_t x = 0; x < count; ++x) to[x] = std::rotl(from[x], 8);
        }
        return;
    }
    const AlphaTables& tables = alpha_tables();
    for (int32_t x = 0; x < count; ++x) {
        const uint32_t word = from[x];  // read whole before the pixel is written
        const uint8_t alpha = uint8_t(word >> 24);
        const uint8_t* times_alpha = tables.premultiplied[alpha];
        pixels[x] = PF_Pixel{alpha, times_alpha[uint8_t(word)], times_alpha[uint8_t(word >> 8)],
                             times_alpha[uint8_t(word >> 16)]};
    }
}

void pixels_to_straight_rgba(const PF_Pixel* pixels, uint32_t* rgba, int32_t count) {
    const auto* from = reinterpret_cast<const PixelWord*>(pixels);
    if (all_opaque(from, count, kArgbAlpha)) {
        for (int32_t x = 0; x < count; ++x) rgba[x] = std::rotr(from[x], 8);
        return;
    }
    const AlphaTables& tables = alpha_tables();
    for (int32_t x = 0; x < count; ++x) {
        const PF_Pixel p = pixels[x];
        const uint8_t* over_alpha = tables.straight[p.alpha];
        rgba[x] = uint32_t(over_alpha[p.red]) | uint32_t(over_alpha[p.green]) << 8 |
                  uint32_t(over_alpha[p.blue]) << 16 | uint32_t(p.alpha) << 24;
    }
}

}  // namespace varnu::host
