// Rows of straight-alpha RGBA pixels to premultiplied world pixels and back.
#include "varnu_host/world.h"
#include "varnu_host/pixel_row_kernels.h"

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

// A row is tested whole first, so that an opaque row (most frames) is one
// loop of rotations that the compiler turns into vector code; in place, a
// loop over one pointer, which needs no overlap check to be vectorised.
void straight_to_pixels_plain(const uint32_t* rgba, PF_Pixel* pixels, int32_t count) {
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

void pixels_to_straight_plain(const PF_Pixel* pixels, uint32_t* rgba, int32_t count) {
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

#ifdef VARNU_HOST_ROWS_X86
// The vector routines take four (SSSE3) or eight (AVX2) pixels at a time and
// leave the last few of a row to the portable loop. A group whose pixels
// are all opaque is only reordered; any other is premultiplied or divided
// exactly as the tables round:
// - c * a / 255 to nearest is ((c * a + 128) * 257) >> 16 for every c and a,
//   in 16-bit lanes; the alpha lane is multiplied by 255 and so comes back
//   as itself;
// - (c * 255 + a / 2) / a is below 2^24, so a float division truncated
//   is the integer quotient; saturating packs clamp it to 255, and pixels of
//   alpha 0 (divided by 1 here, to raise no exception) are zeroed after.

// Bytes R,G,B,A to A,R,G,B and back, per pixel.
#define VARNU_RGBA_TO_ARGB 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14
#define VARNU_ARGB_TO_RGBA 1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12

// Two straight pixels widened to 16 bits, premultiplied.
__attribute__((target("ssse3"))) __m128i premultiply_pair(__m128i c) {
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xFF), 0xFF);
    alpha = _mm_or_si128(_mm_and_si128(alpha, _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0)),
                         _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255));
    __m128i rounded = _mm_add_epi16(_mm_mullo_epi16(c, alpha), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(rounded, _mm_set1_epi16(257));
}

__attribute__((target("ssse3"))) void straight_to_pixels_ssse3(const uint32_t* rgba, PF_Pixel* pixels,
                                                               int32_t count) {
    const __m128i to_argb = _mm_setr_epi8(VARNU_RGBA_TO_ARGB);
    const __m128i zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + x));
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1))) & 0x8888) != 0x8888)
            v = _mm_packus_epi16(premultiply_pair(_mm_unpacklo_epi8(v, zero)),
                                 premultiply_pair(_mm_unpackhi_epi8(v, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), _mm_shuffle_epi8(v, to_argb));
    }
    straight_to_pixels_plain(rgba + x, pixels + x, count - x);
}

// One premultiplied pixel (R,G,B,A in 32-bit lanes, the numerators
// c * 255 + a / 2 in `numerators`) over its alpha.
__attribute__((target("ssse3"))) __m128i divide_pixel(__m128i numerators, __m128i alphas) {
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(numerators), _mm_cvtepi32_ps(alphas)));
}

// Two premultiplied pixels widened to 16 bits (R,G,B,A), unpremultiplied
// into saturated 16-bit lanes.
__attribute__((target("ssse3"))) __m128i unpremultiply_pair(__m128i c) {
    const __m128i zero = _mm_setzero_si128();
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xFF), 0xFF);
    __m128i numerators = _mm_add_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(255)), _mm_srli_epi16(alpha, 1));
    __m128i divisors = _mm_max_epi16(alpha, _mm_set1_epi16(1));
    return _mm_packs_epi32(divide_pixel(_mm_unpacklo_epi16(numerators, zero), _mm_unpacklo_epi16(divisors, zero)),
                           divide_pixel(_mm_unpackhi_epi16(numerators, zero), _mm_unpackhi_epi16(divisors, zero)));
}

__attribute__((target("ssse3"))) void pixels_to_straight_ssse3(const PF_Pixel* pixels, uint32_t* rgba,
                                                               int32_t count) {
    const __m128i to_rgba = _mm_setr_epi8(VARNU_ARGB_TO_RGBA);
    const __m128i alpha_bytes = _mm_set1_epi32(int(kRgbaAlpha));
    const __m128i zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x)), to_rgba);
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1))) & 0x8888) != 0x8888) {
            __m128i straight = _mm_packus_epi16(unpremultiply_pair(_mm_unpacklo_epi8(v, zero)),
                                                unpremultiply_pair(_mm_unpackhi_epi8(v, zero)));
            __m128i alpha = _mm_and_si128(v, alpha_bytes);
            v = _mm_andnot_si128(_mm_cmpeq_epi32(alpha, zero),
                                 _mm_or_si128(_mm_andnot_si128(alpha_bytes, straight), alpha));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + x), v);
    }
    pixels_to_straight_plain(pixels + x, rgba + x, count - x);
}

// The same, eight pixels at a time: every step works within 128-bit
// halves, so the order of pixels is kept.
__attribute__((target("avx2"))) __m256i premultiply_pair_avx2(__m256i c) {
    __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(c, 0xFF), 0xFF);
    alpha = _mm256_or_si256(_mm256_and_si256(alpha, _mm256_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0,
                                                                      -1, -1, -1, 0)),
                            _mm256_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255));
    __m256i rounded = _mm256_add_epi16(_mm256_mullo_epi16(c, alpha), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(rounded, _mm256_set1_epi16(257));
}

__attribute__((target("avx2"))) void straight_to_pixels_avx2(const uint32_t* rgba, PF_Pixel* pixels,
                                                             int32_t count) {
    const __m256i to_argb = _mm256_setr_epi8(VARNU_RGBA_TO_ARGB, VARNU_RGBA_TO_ARGB);
    const __m256i zero = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba + x));
        if ((uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-1)))) & 0x88888888u) !=
            0x88888888u)
            v = _mm256_packus_epi16(premultiply_pair_avx2(_mm256_unpacklo_epi8(v, zero)),
                                    premultiply_pair_avx2(_mm256_unpackhi_epi8(v, zero)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + x), _mm256_shuffle_epi8(v, to_argb));
    }
    straight_to_pixels_plain(rgba + x, pixels + x, count - x);
}

__attribute__((target("avx2"))) __m256i divide_pixels_avx2(__m256i numerators, __m256i alphas) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(numerators), _mm256_cvtepi32_ps(alphas)));
}

__attribute__((target("avx2"))) __m256i unpremultiply_pair_avx2(__m256i c) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(c, 0xFF), 0xFF);
    __m256i numerators =
        _mm256_add_epi16(_mm256_mullo_epi16(c, _mm256_set1_epi16(255)), _mm256_srli_epi16(alpha, 1));
    __m256i divisors = _mm256_max_epi16(alpha, _mm256_set1_epi16(1));
    return _mm256_packs_epi32(
        divide_pixels_avx2(_mm256_unpacklo_epi16(numerators, zero), _mm256_unpacklo_epi16(divisors, zero)),
        divide_pixels_avx2(_mm256_unpackhi_epi16(numerators, zero), _mm256_unpackhi_epi16(divisors, zero)));
}

__attribute__((target("avx2"))) void pixels_to_straight_avx2(const PF_Pixel* pixels, uint32_t* rgba,
                                                             int32_t count) {
    const __m256i to_rgba = _mm256_setr_epi8(VARNU_ARGB_TO_RGBA, VARNU_ARGB_TO_RGBA);
    const __m256i alpha_bytes = _mm256_set1_epi32(int(kRgbaAlpha));
    const __m256i zero = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256i v =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x)), to_rgba);
        if ((uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-1)))) & 0x88888888u) !=
            0x88888888u) {
            __m256i straight = _mm256_packus_epi16(unpremultiply_pair_avx2(_mm256_unpacklo_epi8(v, zero)),
                                                   unpremultiply_pair_avx2(_mm256_unpackhi_epi8(v, zero)));
            __m256i alpha = _mm256_and_si256(v, alpha_bytes);
            v = _mm256_andnot_si256(_mm256_cmpeq_epi32(alpha, zero),
                                    _mm256_or_si256(_mm256_andnot_si256(alpha_bytes, straight), alpha));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + x), v);
    }
    pixels_to_straight_plain(pixels + x, rgba + x, count - x);
}

#undef VARNU_RGBA_TO_ARGB
#undef VARNU_ARGB_TO_RGBA

bool has_avx2() { return __builtin_cpu_supports("avx2"); }
bool has_ssse3() { return __builtin_cpu_supports("ssse3"); }
#endif

bool always() { return true; }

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

const PixelRowKernels kPixelRowKernels[] = {
#ifdef VARNU_HOST_ROWS_X86
    {"avx2", &has_avx2, &straight_to_pixels_avx2, &pixels_to_straight_avx2},
    {"ssse3", &has_ssse3, &straight_to_pixels_ssse3, &pixels_to_straight_ssse3},
#endif
    {"plain", &always, &straight_to_pixels_plain, &pixels_to_straight_plain},
};
const std::size_t kPixelRowKernelCount = sizeof kPixelRowKernels / sizeof kPixelRowKernels[0];

const PixelRowKernels& chosen_pixel_row_kernels() {
    static const PixelRowKernels* chosen = [] {
        const PixelRowKernels* portable = &kPixelRowKernels[kPixelRowKernelCount - 1];
        if (portable_kernels_forced()) return portable;
        for (const PixelRowKernels& kernels : kPixelRowKernels)
            if (kernels.available()) return &kernels;
        return portable;
    }();
    return *chosen;
}

void straight_rgba_to_pixels(const uint32_t* rgba, PF_Pixel* pixels, int32_t count) {
    chosen_pixel_row_kernels().straight_to_pixels(rgba, pixels, count);
}

void pixels_to_straight_rgba(const PF_Pixel* pixels, uint32_t* rgba, int32_t count) {
    chosen_pixel_row_kernels().pixels_to_straight(pixels, rgba, count);
}

}  // namespace varnu::host
