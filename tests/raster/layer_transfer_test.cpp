// The layer transfers that need no host: averages, tinted copies and fills
// that take their alpha from another world.
#include <gtest/gtest.h>

#include "padded_world.h"
#include "varnu_ae_graphics_utils.h"

namespace {

const PF_Pixel kRed = {255, 255, 0, 0};

TEST(AverageRect, MeansRedGreenBlueIgnoringAlpha) {
    PaddedWorld red(6, 4, 3, kRed);
    const PF_LRect all = {0, 0, 6, 4};
    EXPECT_EQ(r_average_rect(red.def(), &all), 85);

    PaddedWorld white(6, 4, 0, {0, 255, 255, 255});  // transparent, still white
    EXPECT_EQ(r_average_rect(white.def(), &all), 255);
}

TEST(AverageRect, ClipsToTheWorldAndTruncates) {
    // Only the 2 x 2 pixels at the origin are grey 10; the rest are white.
    PaddedWorld world(5, 5, 2, {255, 255, 255, 255});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) world.at(x, y) = {255, 10, 10, 11};
    const PF_LRect overhanging = {-5, -5, 2, 2};
    EXPECT_EQ(r_average_rect(world.def(), &overhanging), 10);  // 124 / 12

    // One white column beside one grey column, over two rows on a padded world.
    const PF_LRect two_columns = {1, 0, 3, 2};
    EXPECT_EQ(r_average_rect(world.def(), &two_columns), (2 * 31 + 2 * 765) / 12);
}

TEST(AverageRect, NothingToAverageGivesZero) {
    PaddedWorld world(4, 4, 0, {255, 255, 255, 255});
    const PF_LRect cases[] = {
        {10, 10, 20, 20},  // wholly outside
        {-8, 0, -1, 4},    // left of it
        {2, 2, 2, 4},      // empty
        {3, 3, 1, 1},      // inverted
    };
    for (const PF_LRect& rect : cases) EXPECT_EQ(r_average_rect(world.def(), &rect), 0);
    const PF_LRect all = {0, 0, 4, 4};
    EXPECT_EQ(r_average_rect(nullptr, &all), 0);
    PF_LayerDef no_data = *world.def();
    no_data.data = nullptr;
    EXPECT_EQ(r_average_rect(&no_data, &all), 0);
}

TEST(TintedCopyLayer, ScalesEveryChannelByItsTint) {
    PaddedWorld source(3, 2, 1, {200, 255, 100, 50});
    source.at(2, 1) = {255, 255, 255, 255};
    PaddedWorld destination(3, 2, 5);
    const PF_Pixel tint = {255, 128, 255, 0};
    EXPECT_EQ(r_tintedCopyLayer(source.def(), destination.def(), &tint), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const PF_Pixel expected = (x == 2 && y == 1) ? PF_Pixel{255, 128, 255, 0}
                                                         : PF_Pixel{200, 128, 100, 0};
            EXPECT_EQ(destination.at(x, y), expected) << x << "," << y;
        }
    EXPECT_TRUE(destination.guardsIntact());
}

TEST(TintedCopyLayer, WorksInPlace) {
    PaddedWorld world(2, 2, 1, {100, 200, 51, 255});
    const PF_Pixel tint = {255, 127, 10, 1};
    EXPECT_EQ(r_tintedCopyLayer(world.def(), world.def(), &tint), 0);
    // 127 * 200 / 255 = 99.6, 10 * 51 / 255 = 2, 1 * 255 / 255 = 1
    EXPECT_EQ(world.at(1, 1), (PF_Pixel{100, 99, 2, 1}));
}

TEST(TintedCopyLayer, MismatchedSizesWriteNothing) {
    PaddedWorld source(10, 10, 0, kRed);
    const PF_Pixel tint = {255, 255, 255, 255};
    for (auto [w, h] : {std::pair{10, 11}, std::pair{11, 10}}) {
        PaddedWorld destination(w, h, 0, {1, 2, 3, 4});
        EXPECT_EQ(r_tintedCopyLayer(source.def(), destination.def(), &tint), -1);
        EXPECT_EQ(destination.at(0, 0), (PF_Pixel{1, 2, 3, 4}));
    }
    PaddedWorld empty_a(0, 5), empty_b(0, 5);
    EXPECT_EQ(r_tintedCopyLayer(empty_a.def(), empty_b.def(), &tint), 0);
    EXPECT_TRUE(empty_b.guardsIntact());
}

TEST(FillPreservingAlpha, TakesAlphaFromTheSourceAtTheSamePoint) {
    PaddedWorld source(4, 1, 3, {255, 0, 0, 0});
    source.at(1, 0).alpha = 100;
    source.at(2, 0).alpha = 0;
    PaddedWorld destination(4, 1, 1, {7, 7, 7, 7});
    const PF_Pixel colour = {128, 10, 20, 30};
    const PF_LRect all = {0, 0, 4, 1};
    fill_preserving_alpha(&colour, &all, source.def(), destination.def());
    EXPECT_EQ(destination.at(0, 0), colour);
    EXPECT_EQ(destination.at(1, 0), (PF_Pixel{50, 10, 20, 30}));  // 100 * 128 / 255 = 50.2
    EXPECT_EQ(destination.at(2, 0), (PF_Pixel{0, 10, 20, 30}));
}

TEST(FillPreservingAlpha, WritesOnlyTheClippedRectangle) {
    const PF_Pixel colour = {255, 10, 20, 30};
    const PF_Pixel untouched = {1, 1, 1, 1};
    struct Case {
        PF_LRect rect;
        PF_LRect written;  // what must change, inside the 25 x 12 world
    } cases[] = {
        {{10, 5, 20, 8}, {10, 5, 20, 8}},
        {{-4, -3, 2, 2}, {0, 0, 2, 2}},
        {{20, 9, 99, 99}, {20, 9, 25, 12}},
        {{30, 0, 40, 5}, {0, 0, 0, 0}},
        {{5, 5, 3, 8}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PaddedWorld source(25, 12, 0, {255, 0, 0, 0});
        PaddedWorld destination(25, 12, 2, untouched);
        fill_preserving_alpha(&colour, &c.rect, source.def(), destination.def());
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 25; ++x) {
                const bool inside = x >= c.written.left && x < c.written.right &&
                                    y >= c.written.top && y < c.written.bottom;
                ASSERT_EQ(destination.at(x, y), inside ? colour : untouched)
                    << "rect " << c.rect.left << "," << c.rect.top << " pixel " << x << "," << y;
            }
        EXPECT_TRUE(destination.guardsIntact());
    }
}

TEST(SetUpPFSampPB, ZeroesEverythingButTheSource) {
    PaddedWorld world(2, 2);
    PF_SampPB block;
    std::memset(&block, 0xFF, sizeof block);
    setUpPFSampPB(&block, world.def());
    EXPECT_EQ(block.src, world.def());
    block.src = nullptr;
    const PF_SampPB zero = {};
    EXPECT_EQ(std::memcmp(&block, &zero, sizeof block), 0);
}

}  // namespace
