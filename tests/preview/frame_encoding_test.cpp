#include "frame_encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using varnu::host::World;
namespace preview = varnu::render::preview;

// Every channel varies, and alpha takes every value, premultiplied as the host holds it.
World pattern(int32_t width, int32_t height) {
    World w(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            PF_Pixel straight{uint8_t((x * 7 + y) & 255), uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y)};
            w.at(x, y) = varnu::host::premultiply(straight);
        }
    return w;
}

// Heights that split into bands unevenly, one row, and more rows than bands.
class PngRoundTrip : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(PngRoundTrip, DecodesToTheFrame) {
    auto [width, height] = GetParam();
    World frame = pattern(width, height);
    std::string png = preview::encode_png(frame);
    std::string file = (std::filesystem::temp_directory_path() /
                        ("varnu-preview-" + std::to_string(width) + "x" + std::to_string(height) + ".png"))
                           .string();
    std::ofstream(file, std::ios::binary) << png;
    World back = World::load_png(file);
    std::remove(file.c_str());
    // Straight alpha in the file: premultiplying again rounds by at most one.
    EXPECT_LE(back.max_channel_difference(frame), 1) << back.difference(frame);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngRoundTrip,
                         testing::Values(std::pair{1, 1}, std::pair{7, 131}, std::pair{300, 257},
                                         std::pair{1280, 720}));

TEST(RgbaFrames, AreStraightRgbaRowsWithoutPadding) {
    World frame(2, 2, 4 * 2 + 8);  // padded rows in the host
    frame.at(0, 0) = PF_Pixel{255, 10, 20, 30};
    frame.at(1, 0) = PF_Pixel{128, 64, 0, 128};  // premultiplied: straight red 127.5, rounded up
    frame.at(0, 1) = PF_Pixel{0, 0, 0, 0};
    frame.at(1, 1) = PF_Pixel{255, 255, 255, 255};
    std::string rgba = preview::encode_rgba(frame);
    ASSERT_EQ(rgba.size(), 16u);
    auto at = [&](size_t i) { return int(uint8_t(rgba[i])); };
    EXPECT_EQ((std::array{at(0), at(1), at(2), at(3)}), (std::array{10, 20, 30, 255}));
    EXPECT_EQ((std::array{at(4), at(5), at(6), at(7)}), (std::array{128, 0, 255, 128}));
    EXPECT_EQ((std::array{at(8), at(9), at(10), at(11)}), (std::array{0, 0, 0, 0}));
    EXPECT_EQ(at(12), 255);
}

}  // namespace
