// Layer transfers that go through the host: clipped composites and quad
// sampling.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "padded_world.h"
#include "recording_host.h"
#include "varnu_ae_graphics_utils.h"

namespace {

// Every pixel names its own position, so a copied pixel shows where it came from.
void paintCoordinates(PaddedWorld& world) {
    for (int y = 0; y < world.def()->height; ++y)
        for (int x = 0; x < world.def()->width; ++x)
            world.at(x, y) = {255, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7};
}

struct CompositeCase {
    const char* name;
    PF_LRect source_rect;
    int32_t dest_x, dest_y;
    std::optional<PF_LRect> handed;  // nullopt: the host is not called
    int32_t handed_x = 0, handed_y = 0;
};

std::ostream& operator<<(std::ostream& os, const CompositeCase& c) { return os << c.name; }

class CompositeRect : public ::testing::TestWithParam<CompositeCase> {};

TEST_P(CompositeRect, ClipsToTheDestinationOnEverySide) {
    const CompositeCase& c = GetParam();
    RecordingHost host;
    PaddedWorld source(100, 100, 1);
    paintCoordinates(source);
    PaddedWorld destination(50, 50, 3);

    const PF_Err err = r_composite_rect(host.in_data(), &c.source_rect, 255, source.def(),
                                        c.dest_x, c.dest_y, 0, PF_Xfer_COPY, destination.def());

    if (!c.handed) {
        EXPECT_EQ(err, PF_Err_NONE);
        EXPECT_TRUE(host.composites.empty());
        EXPECT_EQ(host.counters().composite_rect, 0);
    } else {
        ASSERT_EQ(host.composites.size(), 1u);
        const CompositeCall& call = host.composites[0];
        EXPECT_EQ(call.rect, *c.handed);
        EXPECT_EQ(call.dest_x, c.handed_x);
        EXPECT_EQ(call.dest_y, c.handed_y);
        EXPECT_EQ(err, call.result);
    }
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            PF_Pixel expected = {0, 0, 0, 0};
            if (c.handed) {
                const int sx = c.handed->left + x - c.handed_x;
                const int sy = c.handed->top + y - c.handed_y;
                if (sx >= c.handed->left && sx < c.handed->right && sy >= c.handed->top &&
                    sy < c.handed->bottom)
                    expected = source.at(sx, sy);
            }
            ASSERT_EQ(destination.at(x, y), expected) << x << "," << y;
        }
    EXPECT_TRUE(destination.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompositeRect,
    ::testing::Values(
        CompositeCase{"overhanging_top_left", {0, 0, 100, 100}, -20, -30, PF_LRect{20, 30, 70, 80}},
        CompositeCase{"inside", {5, 6, 25, 26}, 10, 10, PF_LRect{5, 6, 25, 26}, 10, 10},
        CompositeCase{"overhanging_bottom_right", {0, 0, 20, 20}, 40, 45, PF_LRect{0, 0, 10, 5}, 40, 45},
        CompositeCase{"exactly_filling", {10, 10, 60, 60}, 0, 0, PF_LRect{10, 10, 60, 60}},
        CompositeCase{"right_of_destination", {0, 0, 100, 100}, 60, 0, std::nullopt},
        CompositeCase{"below_destination", {0, 0, 20, 20}, 0, 50, std::nullopt},
        CompositeCase{"left_of_destination", {0, 0, 20, 20}, -25, 0, std::nullopt},
        CompositeCase{"above_destination", {0, 0, 20, 20}, 0, -20, std::nullopt},
        CompositeCase{"empty_source", {5, 5, 5, 20}, 0, 0, std::nullopt},
        CompositeCase{"extreme_offsets", {0, 0, 20, 20}, INT32_MIN, INT32_MAX, std::nullopt}),
    [](const ::testing::TestParamInfo<CompositeCase>& info) { return std::string(info.param.name); });

TEST(CompositeRectArguments, PassesTheRestThroughUnchanged) {
    RecordingHost host;
    PaddedWorld source(8, 8, 0, {255, 100, 100, 100});
    PaddedWorld destination(8, 8, 2, {255, 0, 0, 0});
    const PF_LRect rect = {0, 0, 4, 4};
    const PF_Err err = r_composite_rect(host.in_data(), &rect, 128, source.def(), 2, 3, 1,
                                        PF_Xfer_IN_FRONT, destination.def());
    ASSERT_EQ(host.composites.size(), 1u);
    const CompositeCall& call = host.composites[0];
    EXPECT_EQ(call.opacity, 128);
    EXPECT_EQ(call.field, 1);
    EXPECT_EQ(call.xfer_mode, PF_Xfer_IN_FRONT);
    EXPECT_EQ(call.source, source.def());
    EXPECT_EQ(call.destination, destination.def());
    EXPECT_EQ(err, call.result);
    EXPECT_EQ(host.counters().composite_rect, 1);
}

PF_PathVertex at(double x, double y) { return {x, y, 0, 0, 0, 0}; }

PF_Fixed fixed(double v) { return static_cast<PF_Fixed>(v * 65536.0); }

struct QuadCase {
    const char* name;
    PF_PathVertex quad[4];
    PF_LRect rect;        // destination rectangle given to the routine
    int32_t dest_width, dest_height;
    // (destination x, y, source x, y) of every sample, in call order
    std::vector<std::array<double, 4>> samples;
    PF_PathVertex v0_after, v1_after;
};

std::ostream& operator<<(std::ostream& os, const QuadCase& c) { return os << c.name; }

std::vector<std::array<double, 4>> grid(int columns, int rows, double step_x, double step_y,
                                        int first_x = 0, int first_y = 0, double offset_x = 0,
                                        double offset_y = 0) {
    std::vector<std::array<double, 4>> samples;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            samples.push_back({double(first_x + i), double(first_y + j), offset_x + step_x * i,
                               offset_y + step_y * j});
    return samples;
}

class DrawQuadToRect : public ::testing::TestWithParam<QuadCase> {};

TEST_P(DrawQuadToRect, SamplesAcrossTheQuadAndAdvancesTheSideEdges) {
    const QuadCase& c = GetParam();
    RecordingHost host;
    PaddedWorld source(100, 100, 2);
    PaddedWorld destination(c.dest_width, c.dest_height, 1);
    PF_PathVertex v[4] = {c.quad[0], c.quad[1], c.quad[2], c.quad[3]};

    drawQuadToRect(host.in_data(), source.def(), destination.def(), v, c.rect.left, c.rect.top,
                   c.rect.right, c.rect.bottom);

    ASSERT_EQ(host.samples.size(), c.samples.size());
    for (size_t k = 0; k < c.samples.size(); ++k) {
        const auto& [dx, dy, sx, sy] = c.samples[k];
        const SampleCall& call = host.samples[k];
        EXPECT_EQ(call.destination, &destination.at(int(dx), int(dy))) << "sample " << k;
        EXPECT_EQ(call.x, fixed(sx)) << "sample " << k;
        EXPECT_EQ(call.y, fixed(sy)) << "sample " << k;
        EXPECT_EQ(call.block.src, source.def());
    }
    EXPECT_EQ(host.counters().subpixel_sample, int(c.samples.size()));
    EXPECT_NEAR(v[0].x, c.v0_after.x, 1e-4);
    EXPECT_NEAR(v[0].y, c.v0_after.y, 1e-4);
    EXPECT_NEAR(v[1].x, c.v1_after.x, 1e-4);
    EXPECT_NEAR(v[1].y, c.v1_after.y, 1e-4);
    for (int k = 2; k < 4; ++k) {  // only read
        EXPECT_EQ(v[k].x, c.quad[k].x);
        EXPECT_EQ(v[k].y, c.quad[k].y);
    }
    EXPECT_TRUE(destination.guardsIntact());
}

const PF_PathVertex kSquare[4] = {at(0, 0), at(100, 0), at(100, 100), at(0, 100)};

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawQuadToRect,
    ::testing::Values(
        QuadCase{"square_onto_ten_by_ten",
                 {kSquare[0], kSquare[1], kSquare[2], kSquare[3]},
                 {0, 0, 10, 10}, 10, 10, grid(10, 10, 10, 10), at(0, 100), at(100, 100)},
        // Pixels outside the destination are skipped without shifting the mapping.
        QuadCase{"clipped_on_every_side",
                 {at(0, 0), at(70, 0), at(70, 80), at(0, 80)},
                 {-2, -3, 5, 5}, 4, 4, grid(4, 4, 10, 10, 0, 0, 20, 30), at(0, 80), at(70, 80)},
        // Sample points beyond the source clamp to its first and last pixel.
        QuadCase{"clamped_to_the_source",
                 {at(-20, -20), at(300, -20), at(300, 300), at(-20, 300)},
                 {0, 0, 2, 2}, 2, 2,
                 {{0, 0, 0, 0}, {1, 0, 99, 0}, {0, 1, 0, 99}, {1, 1, 99, 99}},
                 at(-20, 300), at(300, 300)},
        // A diamond: both side edges move diagonally row by row.
        QuadCase{"diamond",
                 {at(10, 0), at(20, 10), at(10, 20), at(0, 10)},
                 {0, 0, 2, 2}, 2, 2,
                 {{0, 0, 10, 0}, {1, 0, 15, 5}, {0, 1, 5, 5}, {1, 1, 10, 10}},
                 at(0, 10), at(10, 20)},
        QuadCase{"fractional_positions",
                 {at(0.5, 0.25), at(2, 0.25), at(2, 1.25), at(0.5, 1.25)},
                 {0, 0, 3, 1}, 3, 1,
                 {{0, 0, 0.5, 0.25}, {1, 0, 1.0, 0.25}, {2, 0, 1.5, 0.25}},
                 at(0.5, 1.25), at(2, 1.25)},
        QuadCase{"zero_height_changes_nothing",
                 {kSquare[0], kSquare[1], kSquare[2], kSquare[3]},
                 {0, 5, 10, 5}, 10, 10, {}, at(0, 0), at(100, 0)},
        QuadCase{"zero_width_still_advances",
                 {kSquare[0], kSquare[1], kSquare[2], kSquare[3]},
                 {4, 0, 4, 10}, 10, 10, {}, at(0, 100), at(100, 100)},
        QuadCase{"wholly_outside_still_advances",
                 {kSquare[0], kSquare[1], kSquare[2], kSquare[3]},
                 {20, -30, 30, -20}, 10, 10, {}, at(0, 100), at(100, 100)}),
    [](const ::testing::TestParamInfo<QuadCase>& info) { return std::string(info.param.name); });

TEST(DrawQuadToRectEdges, RowStepsAreRoundedToFloat) {
    // A third is not a float: the side edges move by the float nearest to it,
    // so three rows land a little past the far vertices.
    RecordingHost host;
    PaddedWorld source(4, 4);
    PaddedWorld destination(4, 4);
    PF_PathVertex v[4] = {at(0, 0), at(0, 0), at(2, 1), at(1, 1)};
    drawQuadToRect(host.in_data(), source.def(), destination.def(), v, 0, 0, 0, 3);
    const double third = static_cast<float>(1.0 / 3.0);
    const double two_thirds = static_cast<float>(2.0 / 3.0);
    EXPECT_DOUBLE_EQ(v[0].x, third + third + third);
    EXPECT_DOUBLE_EQ(v[0].y, third + third + third);
    EXPECT_DOUBLE_EQ(v[1].x, two_thirds + two_thirds + two_thirds);
    EXPECT_NE(v[0].x, 1.0);
}

// A corner a float cannot hold has no defined place to sample: nothing is
// drawn, and the quad is left as it was.
TEST(DrawQuadToRectEdges, ACornerThatIsNaNOrBeyondFloatDrawsNothing) {
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e39, -1e39};
    for (double value : bad) {
        for (int corner = 0; corner < 4; ++corner) {
            for (bool on_y : {false, true}) {
                SCOPED_TRACE(::testing::Message() << value << " at corner " << corner
                                                  << (on_y ? " y" : " x"));
                RecordingHost host;
                PaddedWorld source(10, 10);
                PaddedWorld destination(4, 4);
                PF_PathVertex v[4] = {at(0, 0), at(9, 0), at(9, 9), at(0, 9)};
                (on_y ? v[corner].y : v[corner].x) = value;
                PF_PathVertex before[4] = {v[0], v[1], v[2], v[3]};
                drawQuadToRect(host.in_data(), source.def(), destination.def(), v, 0, 0, 4, 4);
                EXPECT_EQ(host.samples.size(), 0u);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(std::memcmp(&v[k], &before[k], sizeof v[k]), 0) << "vertex " << k;
                }
                EXPECT_TRUE(destination.guardsIntact());
            }
        }
    }
}

TEST(DrawQuadToRectPixels, TheHostWritesTheSampledPixels) {
    RecordingHost host;
    PaddedWorld source(100, 100, 2);
    paintCoordinates(source);
    PaddedWorld destination(10, 10, 3);
    PF_PathVertex v[4] = {kSquare[0], kSquare[1], kSquare[2], kSquare[3]};
    drawQuadToRect(host.in_data(), source.def(), destination.def(), v, 0, 0, 10, 10);
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(destination.at(i, j), source.at(10 * i, 10 * j)) << i << "," << j;
    EXPECT_TRUE(destination.guardsIntact());
}

}  // namespace
