// Every set of row conversions against premultiply() and unpremultiply(),
// byte for byte, and the choice of the set in use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "varnu_host/pixel_row_kernels.h"
#include "varnu_host/world.h"

using namespace varnu::host;

namespace varnu::host {
void PrintTo(const PixelRowKernels& kernels, std::ostream* os) { *os << kernels.name; }
}  // namespace varnu::host

namespace {

uint32_t rgba_word(PF_Pixel p) {  // p holds straight channels
    return uint32_t(p.red) | uint32_t(p.green) << 8 | uint32_t(p.blue) << 16 | uint32_t(p.alpha) << 24;
}

bool same(PF_Pixel a, PF_Pixel b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every (alpha, channel) pair, in red; green and blue get other channel
// values under the same alpha. Laid out in a scattered order, so that
// groups of pixels converted together mix opaque and translucent ones, as
// well as alpha-major, where a whole group shares one alpha.
std::vector<PF_Pixel> every_pair(bool scattered) {
    std::vector<PF_Pixel> pixels(65536);
    for (uint32_t i = 0; i < 65536; ++i) {
        uint32_t at = scattered ? (i * 40503u) & 0xFFFFu : i;
        uint8_t a = uint8_t(i >> 8), c = uint8_t(i);
        pixels[at] = PF_Pixel{a, c, uint8_t(c ^ 0x5A), uint8_t(255 - c)};
    }
    return pixels;
}

std::vector<PixelRowKernels> runnable_kernels() {
    std::vector<PixelRowKernels> all;
    for (size_t i = 0; i < kPixelRowKernelCount; ++i)
        if (kPixelRowKernels[i].available()) all.push_back(kPixelRowKernels[i]);
    return all;
}

class PixelRowKernelSet : public ::testing::TestWithParam<PixelRowKernels> {};

}  // namespace

// Straight to premultiplied: every channel under every alpha rounds as
// premultiply() does, in place and between buffers.
TEST_P(PixelRowKernelSet, PremultipliesEveryPairAsPremultiplyDoes) {
    for (bool scattered : {false, true}) {
        std::vector<PF_Pixel> straight = every_pair(scattered);
        std::vector<uint32_t> rgba(straight.size());
        for (size_t i = 0; i < straight.size(); ++i) rgba[i] = rgba_word(straight[i]);
        std::vector<PF_Pixel> apart(rgba.size());
        GetParam().straight_to_pixels(rgba.data(), apart.data(), int32_t(rgba.size()));
        std::vector<uint32_t> in_place = rgba;
        GetParam().straight_to_pixels(in_place.data(), reinterpret_cast<PF_Pixel*>(in_place.data()),
                                      int32_t(in_place.size()));
        for (size_t i = 0; i < straight.size(); ++i) {
            PF_Pixel expected = premultiply(straight[i]);
            PF_Pixel p = straight[i];
            ASSERT_TRUE(same(apart[i], expected)) << "alpha " << int(p.alpha) << " red " << int(p.red);
            ASSERT_EQ(std::memcmp(&in_place[i], &expected, 4), 0) << "in place, alpha " << int(p.alpha);
        }
    }
}

// Premultiplied to straight: every channel under every alpha, those above
// their alpha and those under alpha 0 included, as unpremultiply() gives.
TEST_P(PixelRowKernelSet, UnpremultipliesEveryPairAsUnpremultiplyDoes) {
    for (bool scattered : {false, true}) {
        std::vector<PF_Pixel> premultiplied = every_pair(scattered);
        std::vector<uint32_t> rgba(premultiplied.size());
        GetParam().pixels_to_straight(premultiplied.data(), rgba.data(), int32_t(rgba.size()));
        for (size_t i = 0; i < premultiplied.size(); ++i) {
            PF_Pixel p = premultiplied[i];
            ASSERT_EQ(rgba[i], rgba_word(unpremultiply(p)))
                << "alpha " << int(p.alpha) << " red " << int(p.red) << " green " << int(p.green);
        }
    }
}

// Rows of every length around the groups a vector routine takes, from
// every start: each equals the portable routine's, and nothing past the
// row is written.
TEST_P(PixelRowKernelSet, RowsOfAnyLengthMatchThePortableSet) {
    const PixelRowKernels& portable = kPixelRowKernels[kPixelRowKernelCount - 1];
    std::vector<PF_Pixel> source = every_pair(true);
    std::vector<uint32_t> words(source.size());
    std::memcpy(words.data(), source.data(), 4 * source.size());
    for (int32_t start = 0; start < 8; ++start) {
        for (int32_t count = 0; count <= 35; ++count) {
            const uint32_t* rgba = words.data() + 97 * start;
            std::vector<PF_Pixel> expected(size_t(count) + 1, PF_Pixel{1, 2, 3, 4}), got = expected;
            portable.straight_to_pixels(rgba, expected.data(), count);
            GetParam().straight_to_pixels(rgba, got.data(), count);
            ASSERT_EQ(std::memcmp(got.data(), expected.data(), 4 * got.size()), 0)
                << "to pixels, start " << start << " count " << count;

            const PF_Pixel* pixels = source.data() + 89 * start;
            std::vector<uint32_t> expected_rgba(size_t(count) + 1, 0x01020304u), got_rgba = expected_rgba;
            portable.pixels_to_straight(pixels, expected_rgba.data(), count);
            GetParam().pixels_to_straight(pixels, got_rgba.data(), count);
            ASSERT_EQ(got_rgba, expected_rgba) << "to straight, start " << start << " count " << count;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, PixelRowKernelSet, ::testing::ValuesIn(runnable_kernels()),
                         [](const auto& info) { return std::string(info.param.name); });

// The first set this processor runs is chosen, unless the environment asks
// for the portable one (CI runs the whole suite once more that way).
TEST(PixelRowKernels, TheFirstSetThatRunsHereIsChosenUnlessPortableIsForced) {
    EXPECT_STREQ(kPixelRowKernels[kPixelRowKernelCount - 1].name, "plain");
    const char* forced = std::getenv("VARNU_PORTABLE_KERNELS");
    const PixelRowKernels* expected = &kPixelRowKernels[kPixelRowKernelCount - 1];
    if (forced == nullptr || std::strcmp(forced, "1") != 0) {
        for (size_t i = kPixelRowKernelCount; i-- > 0;)
            if (kPixelRowKernels[i].available()) expected = &kPixelRowKernels[i];
    }
    EXPECT_EQ(&chosen_pixel_row_kernels(), expected) << chosen_pixel_row_kernels().name;
}

TEST(PixelRowKernels, VarnuPortableKernelsForcesThePortableSet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The choice is made once per process: a fresh one makes it under the variable.
    setenv("VARNU_PORTABLE_KERNELS", "1", 1);
    EXPECT_EXIT(std::exit(std::strcmp(chosen_pixel_row_kernels().name, "plain") == 0 ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    unsetenv("VARNU_PORTABLE_KERNELS");
}
