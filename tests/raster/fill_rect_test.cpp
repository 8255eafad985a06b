// Integer-rectangle fills through the host, and the in-place clamp.
#include <gtest/gtest.h>

#include <optional>

#include "padded_world.h"
#include "recording_host.h"
#include "varnu_ae_graphics_utils.h"

namespace {

const PF_Pixel kColour = {255, 10, 20, 30};
const PF_Pixel kBlank = {0, 0, 0, 0};

struct FillCase {
    const char* name;
    std::optional<PF_LRect> rect;     // nullopt: the whole world
    std::optional<PF_LRect> handed;   // the rectangle the host gets; nullopt: no call
    bool whole_world = false;         // the host gets a null rectangle
};

std::ostream& operator<<(std::ostream& os, const FillCase& c) { return os << c.name; }

bool contains(const PF_LRect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

class FillRect : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillRect, ClipsOnlyWhatReachesOutside) {
    const FillCase& c = GetParam();
    RecordingHost host;
    PaddedWorld world(100, 100, 3);
    const PF_LRect* rect = c.rect ? &*c.rect : nullptr;
    const std::optional<PF_LRect> before = c.rect;

    r_fill_rect(host.in_data(), &kColour, rect, world.def());

    ASSERT_EQ(host.fills.size(), (c.handed || c.whole_world) ? 1u : 0u);
    if (!host.fills.empty()) {
        const FillCall& call = host.fills[0];
        EXPECT_EQ(call.whole_world, c.whole_world);
        if (c.handed) {
            EXPECT_EQ(call.rect, *c.handed);
        }
        EXPECT_EQ(call.colour, kColour);
        EXPECT_EQ(call.world, world.def());
    }
    if (c.rect) {
        EXPECT_EQ(*c.rect, *before);  // the caller's rectangle is never modified
    }

    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool filled = c.whole_world || (c.handed && contains(*c.handed, x, y));
            ASSERT_EQ(world.at(x, y), filled ? kColour : kBlank) << x << "," << y;
        }
    EXPECT_TRUE(world.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillRect,
    ::testing::Values(
        FillCase{"overhanging_top_left", PF_LRect{-10, -10, 5, 5}, PF_LRect{0, 0, 5, 5}},
        FillCase{"overhanging_everywhere", PF_LRect{-10, -10, 200, 300}, PF_LRect{0, 0, 100, 100}},
        FillCase{"reaching_the_far_edges", PF_LRect{90, 95, 100, 100}, PF_LRect{90, 95, 100, 100}},
        FillCase{"inside", PF_LRect{3, 4, 50, 60}, PF_LRect{3, 4, 50, 60}},
        // An empty or inverted rectangle inside the world still goes to the host as it is.
        FillCase{"empty_inside_handed_unchanged", PF_LRect{5, 5, 5, 9}, PF_LRect{5, 5, 5, 9}},
        FillCase{"inverted_inside_handed_unchanged", PF_LRect{20, 20, 10, 10}, PF_LRect{20, 20, 10, 10}},
        FillCase{"right_of_the_world", PF_LRect{200, 0, 300, 10}, std::nullopt},
        FillCase{"above_the_world", PF_LRect{0, -50, 10, -1}, std::nullopt},
        FillCase{"empty_on_the_edge", PF_LRect{100, 5, 100, 9}, std::nullopt},
        FillCase{"inverted_outside", PF_LRect{-5, 10, -20, 20}, std::nullopt},
        FillCase{"extreme_values", PF_LRect{INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MAX}, std::nullopt},
        FillCase{"null_fills_the_world", std::nullopt, std::nullopt, true}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST(FillRectZeroSized, CallsNothingForARectangle) {
    RecordingHost host;
    PaddedWorld world(0, 0);
    const PF_LRect rect = {0, 0, 0, 0};
    r_fill_rect(host.in_data(), &kColour, &rect, world.def());
    const PF_LRect larger = {-1, -1, 4, 4};
    r_fill_rect(host.in_data(), &kColour, &larger, world.def());
    EXPECT_TRUE(host.fills.empty());
    EXPECT_TRUE(world.guardsIntact());
}

TEST(ClipRectToWorld, ClampsEachSideAndSaysWhetherAnythingIsLeft) {
    PaddedWorld world(40, 30);
    struct {
        PF_LRect rect, expected;
        bool left;
    } cases[] = {
        {{-5, -6, 10, 12}, {0, 0, 10, 12}, true},
        {{5, 6, 100, 200}, {5, 6, 40, 30}, true},
        {{1, 2, 3, 4}, {1, 2, 3, 4}, true},
        {{50, 60, 70, 80}, {50, 60, 40, 30}, false},  // left inverted past the right
        {{-9, -9, -3, -3}, {0, 0, -3, -3}, false},
        {{3, 3, 3, 9}, {3, 3, 3, 9}, false},
    };
    for (auto& c : cases) {
        PF_LRect rect = c.rect;
        EXPECT_EQ(r_clip_rect_to_world(&rect, world.def()), c.left) << rect.left << "," << rect.top;
        EXPECT_EQ(rect, c.expected);
    }
}

}  // namespace
