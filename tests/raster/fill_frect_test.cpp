// Fractional-rectangle fills and the pip marker built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "padded_world.h"
#include "recording_host.h"
#include "varnu_ae_graphics_utils.h"

namespace {

// Opaque colour onto a transparent world: an edge pixel blended with weight w
// keeps the colour and takes alpha trunc(255 * w), so alpha maps the weights.
const PF_Pixel kColour = {255, 200, 100, 50};
const PF_Pixel kBlank = {0, 0, 0, 0};

uint8_t alphaFor(float weight) { return static_cast<uint8_t>(255.0f * weight); }

// The weight each pixel should receive: 1 for the solid interior, 0 untouched.
using WeightMap = std::function<float(int x, int y)>;

struct FRectCase {
    const char* name;
    FRect rect;
    int32_t quality;
    int32_t width, height;
    std::optional<PF_LRect> interior;  // what the host is asked to fill; nullopt: no call
    WeightMap weight;
};

std::ostream& operator<<(std::ostream& os, const FRectCase& c) { return os << c.name; }

bool in(int v, int lo, int hi_inclusive) { return v >= lo && v <= hi_inclusive; }

// Coverage of the rectangle top 10.5, left 20.25, bottom 30, right 40.75:
// whole pixels inside, and with high quality the half-covered top row and
// the three-quarter-covered side columns (their top corners both).
float fractionalRectCoverage(int x, int y, bool high) {
    if (in(x, 21, 39) && in(y, 11, 29)) return 1.0f;
    if (!high) return 0.0f;
    if (y == 10 && in(x, 21, 39)) return 0.5f;
    if ((x == 20 || x == 40) && in(y, 11, 29)) return 0.75f;
    if ((x == 20 || x == 40) && y == 10) return 0.375f;
    return 0.0f;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class FillFRect : public ::testing::TestWithParam<FRectCase> {};

TEST_P(FillFRect, FillsInteriorAndBlendsEdgesByCoverage) {
    const FRectCase& c = GetParam();
    RecordingHost host;
    host.in_data()->quality = c.quality;
    PaddedWorld world(c.width, c.height, 2);

    r_fill_frect(host.in_data(), &kColour, &c.rect, world.def());

    ASSERT_EQ(host.fills.size(), c.interior ? 1u : 0u);
    if (c.interior) {
        EXPECT_EQ(host.fills[0].rect, *c.interior);
    }
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const float w = c.weight(x, y);
            const PF_Pixel expected =
                w == 0.0f ? PF_Pixel{0, 0, 0, 0}
                          : PF_Pixel{alphaFor(w), kColour.red, kColour.green, kColour.blue};
            ASSERT_EQ(world.at(x, y), expected) << "pixel " << x << "," << y;
        }
    EXPECT_TRUE(world.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillFRect,
    ::testing::Values(
        FRectCase{"high_quality", {10.5f, 20.25f, 30.0f, 40.75f}, PF_Quality_HI, 50, 40,
                  PF_LRect{21, 11, 40, 30}, [](int x, int y) { return fractionalRectCoverage(x, y, true); }},
        FRectCase{"low_quality", {10.5f, 20.25f, 30.0f, 40.75f}, PF_Quality_LO, 50, 40,
                  PF_LRect{21, 11, 40, 30}, [](int x, int y) { return fractionalRectCoverage(x, y, false); }},
        // Bottom and right corners: wb = 0.25 and wr = 0.5 on rows and columns 4.
        FRectCase{"bottom_right_corner", {1.0f, 1.0f, 4.25f, 4.5f}, PF_Quality_HI, 8, 8,
                  PF_LRect{1, 1, 4, 4},
                  [](int x, int y) -> float {
                      if (in(x, 1, 3) && in(y, 1, 3)) return 1.0f;
                      if (x == 4 && y == 4) return 0.125f;
                      if (y == 4 && in(x, 1, 3)) return 0.25f;
                      if (x == 4 && in(y, 1, 3)) return 0.5f;
                      return 0.0f;
                  }},
        // 11 - 10.985 is below the 0.02 threshold: no top line.
        FRectCase{"faint_edge_dropped", {10.985f, 2.0f, 14.0f, 6.0f}, PF_Quality_HI, 8, 16,
                  PF_LRect{2, 11, 6, 14},
                  [](int x, int y) { return in(x, 2, 5) && in(y, 11, 13) ? 1.0f : 0.0f; }},
        FRectCase{"threshold_edge_drawn", {10.98f, 2.0f, 14.0f, 6.0f}, PF_Quality_HI, 8, 16,
                  PF_LRect{2, 11, 6, 14},
                  [](int x, int y) {
                      if (in(x, 2, 5) && in(y, 11, 13)) return 1.0f;
                      return y == 10 && in(x, 2, 5) ? 11.0f - 10.98f : 0.0f;
                  }},
        // Left and right inside one column: nothing at all, not even a host call.
        FRectCase{"within_one_column", {0.0f, 2.3f, 10.0f, 2.8f}, PF_Quality_HI, 6, 12,
                  std::nullopt, [](int, int) { return 0.0f; }},
        // An empty interior still goes to the host; both neighbouring columns blend.
        FRectCase{"straddling_a_column_boundary", {0.0f, 2.3f, 10.0f, 3.2f}, PF_Quality_HI, 6, 12,
                  PF_LRect{3, 0, 3, 10},
                  [](int x, int y) {
                      if (!in(y, 0, 9)) return 0.0f;
                      if (x == 2) return 3.0f - 2.3f;
                      if (x == 3) return 3.2f - 3.0f;
                      return 0.0f;
                  }},
        // Clipped sides get no edge line; the sides inside the world still do.
        FRectCase{"reaching_outside", {-5.0f, 3.5f, 8.5f, 100.0f}, PF_Quality_HI, 20, 12,
                  PF_LRect{4, 0, 20, 8},
                  [](int x, int y) {
                      if (in(x, 4, 19) && in(y, 0, 7)) return 1.0f;
                      if (x == 3 && y == 8) return 0.25f;
                      if (x == 3 && in(y, 0, 7)) return 0.5f;
                      if (y == 8 && in(x, 4, 19)) return 0.5f;
                      return 0.0f;
                  }},
        // The interior is empty at the world's right edge, so the host is not called,
        // but the top-left corner and the left column still blend.
        FRectCase{"edges_at_the_far_side", {9.5f, 19.5f, 12.0f, 20.0f}, PF_Quality_HI, 20, 12,
                  std::nullopt,
                  [](int x, int y) {
                      if (x != 19) return 0.0f;
                      if (y == 9) return 0.25f;
                      return in(y, 10, 11) ? 0.5f : 0.0f;
                  }},
        // The top edge reaches the world's left border: no corner left of column 0.
        FRectCase{"top_edge_at_the_left_border", {0.5f, -2.0f, 3.0f, 2.5f}, PF_Quality_HI, 4, 4,
                  PF_LRect{0, 1, 2, 3},
                  [](int x, int y) {
                      if (in(x, 0, 1) && in(y, 1, 2)) return 1.0f;
                      if (y == 0 && in(x, 0, 1)) return 0.5f;
                      if (x == 2 && y == 0) return 0.25f;
                      return x == 2 && in(y, 1, 2) ? 0.5f : 0.0f;
                  }},
        FRectCase{"inverted", {8.0f, 8.0f, 2.0f, 2.0f}, PF_Quality_HI, 10, 10, std::nullopt,
                  [](int, int) { return 0.0f; }},
        FRectCase{"far_outside", {1e30f, -1e30f, 2e30f, -5e29f}, PF_Quality_HI, 10, 10,
                  std::nullopt, [](int, int) { return 0.0f; }},
        FRectCase{"infinite_covers_the_world", {-kInf, -kInf, kInf, kInf}, PF_Quality_HI, 4, 3,
                  PF_LRect{0, 0, 4, 3}, [](int, int) { return 1.0f; }},
        FRectCase{"nan_edge", {kNaN, 1.0f, 5.0f, 5.0f}, PF_Quality_HI, 10, 10, std::nullopt,
                  [](int, int) { return 0.0f; }},
        FRectCase{"zero_sized_world", {0.5f, 0.5f, 3.5f, 3.5f}, PF_Quality_HI, 0, 0,
                  std::nullopt, [](int, int) { return 0.0f; }}),
    [](const ::testing::TestParamInfo<FRectCase>& info) { return std::string(info.param.name); });

TEST(FillFRectBlend, EdgesBlendWithWhatIsThere) {
    // Opaque colour over opaque black: a half-covered pixel gets half the colour.
    RecordingHost host;
    PaddedWorld world(6, 6, 1, {255, 0, 0, 0});
    const FRect rect = {1.5f, 1.0f, 4.0f, 4.0f};
    r_fill_frect(host.in_data(), &kColour, &rect, world.def());
    EXPECT_EQ(world.at(2, 1), (PF_Pixel{255, 100, 50, 25}));
    EXPECT_EQ(world.at(2, 2), kColour);
    EXPECT_EQ(world.at(2, 0), (PF_Pixel{255, 0, 0, 0}));
}

struct PipCase {
    const char* name;
    double x, y;
    PF_RationalScale downsample_x, downsample_y, pixel_aspect;
    PF_LRect covered;
};

std::ostream& operator<<(std::ostream& os, const PipCase& c) { return os << c.name; }

class DrawPip : public ::testing::TestWithParam<PipCase> {};

TEST_P(DrawPip, KeepsItsFullResolutionSizeAndShape) {
    const PipCase& c = GetParam();
    RecordingHost host;
    PF_InData* in_data = host.in_data();
    in_data->downsample_x = c.downsample_x;
    in_data->downsample_y = c.downsample_y;
    in_data->pixel_aspect_ratio = c.pixel_aspect;
    PaddedWorld world(40, 30, 1);

    drawPip(in_data, world.def(), c.x, c.y, 10.0, 256 + 7, -1, 0x1234);

    const PF_Pixel expected = {255, 7, 255, 0x34};  // low 8 bits, opaque
    ASSERT_EQ(host.fills.size(), 1u);
    EXPECT_EQ(host.fills[0].rect, c.covered);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= c.covered.left && x < c.covered.right && y >= c.covered.top &&
                                y < c.covered.bottom;
            ASSERT_EQ(world.at(x, y), inside ? expected : kBlank) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawPip,
    ::testing::Values(
        PipCase{"half_resolution", 20.5, 15.5, {1, 2}, {1, 2}, {1, 1}, {18, 13, 23, 18}},
        PipCase{"wide_pixels", 20.5, 15.0, {1, 1}, {1, 1}, {2, 1}, {18, 10, 23, 20}},
        PipCase{"half_height_only", 21.0, 15.5, {1, 1}, {1, 2}, {1, 1}, {16, 13, 26, 18}},
        PipCase{"full_resolution", 21.0, 15.0, {1, 1}, {1, 1}, {1, 1}, {16, 10, 26, 20}}),
    [](const ::testing::TestParamInfo<PipCase>& info) { return std::string(info.param.name); });

}  // namespace
