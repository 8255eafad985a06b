#include <gtest/gtest.h>

#include "padded_world.h"
#include "varnu_ae_graphics_utils.h"

namespace {

struct BlendCase {
    const char* name;
    PF_Pixel source;
    PF_Pixel destination;
    float weight;
    PF_Pixel expected;
};

std::ostream& operator<<(std::ostream& os, const BlendCase& c) { return os << c.name; }

class BlendBoth : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendBoth, MixesByTheAlphaEachSideBrings) {
    const BlendCase& c = GetParam();
    PF_Pixel destination = c.destination;
    r_blend_pixel_both(&c.source, &destination, c.weight);
    EXPECT_EQ(destination, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlendBoth,
    ::testing::Values(
        // Onto a transparent pixel the source keeps its colour at alpha 255 * w.
        BlendCase{"onto_transparent", {255, 255, 0, 0}, {0, 0, 0, 255}, 0.5f, {127, 255, 0, 0}},
        BlendCase{"both_transparent_unchanged", {0, 9, 8, 7}, {0, 10, 20, 30}, 0.5f, {0, 10, 20, 30}},
        BlendCase{"opaque_quarter", {255, 200, 100, 0}, {255, 0, 100, 200}, 0.25f, {255, 50, 100, 150}},
        // 127.5 truncates, and the alpha sum reaches exactly 255.
        BlendCase{"truncates", {255, 255, 255, 255}, {255, 0, 0, 0}, 0.5f, {255, 127, 127, 127}},
        // A third-opaque source brings a quarter of the alpha: ks 0.25, kd 0.75.
        BlendCase{"alpha_weighted", {85, 200, 0, 0}, {255, 0, 200, 0}, 0.5f, {170, 50, 150, 0}},
        BlendCase{"weight_zero_keeps_destination", {255, 1, 2, 3}, {200, 10, 20, 30}, 0.0f, {200, 10, 20, 30}},
        BlendCase{"weight_one_takes_source", {100, 1, 2, 3}, {200, 10, 20, 30}, 1.0f, {100, 1, 2, 3}},
        BlendCase{"transparent_source_full_weight", {0, 1, 2, 3}, {200, 10, 20, 30}, 1.0f, {200, 10, 20, 30}},
        // Weights outside 0..1 saturate instead of wrapping.
        BlendCase{"weight_two_saturates_high", {255, 255, 255, 255}, {255, 100, 100, 100}, 2.0f, {255, 255, 255, 255}},
        BlendCase{"weight_two_saturates_low", {255, 0, 0, 0}, {255, 200, 200, 200}, 2.0f, {255, 0, 0, 0}},
        BlendCase{"negative_weight", {255, 10, 0, 0}, {255, 100, 0, 0}, -1.0f, {255, 190, 0, 0}}),
    [](const ::testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

class BlendOne : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendOne, AddsSourceToWeightedDestination) {
    const BlendCase& c = GetParam();
    PF_Pixel destination = c.destination;
    r_blend_pixel_one(&c.source, &destination, c.weight);
    EXPECT_EQ(destination, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlendOne,
    ::testing::Values(
        BlendCase{"half", {10, 20, 30, 40}, {100, 100, 100, 100}, 0.5f, {60, 70, 80, 90}},
        BlendCase{"truncates", {0, 0, 0, 0}, {100, 3, 10, 255}, 0.333f, {33, 0, 3, 84}},
        BlendCase{"weight_zero_is_source", {1, 2, 3, 4}, {200, 200, 200, 200}, 0.0f, {1, 2, 3, 4}},
        // Sums past 255 saturate rather than wrap.
        BlendCase{"saturates", {200, 0, 255, 10}, {200, 0, 255, 10}, 1.0f, {255, 0, 255, 20}}),
    [](const ::testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

}  // namespace
