// fill, copy, composite_rect, subpixel_sample and the ansi routines, called
// directly through a Host with no plug-in, as framework unit tests call them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

#include "varnu_host/host.h"

using namespace varnu::host;

namespace {

constexpr PF_Pixel kRed{255, 255, 0, 0};
constexpr PF_Pixel kBlue{255, 0, 0, 255};
constexpr PF_Pixel kClear{0, 0, 0, 0};
constexpr uint8_t kPad = 0x77;

bool same(PF_Pixel a, PF_Pixel b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A padded world whose padding bytes are marked, to see writes past a row.
World padded(int32_t w, int32_t h, PF_Pixel fill) {
    // Eight extra bytes, room for two pixels, end each row. They are marked before the fill, so a
    // fill that ran over them would show up in padding_intact too.
    World world(w, h, 4 * w + 8);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(world.def().data);
    for (int32_t y = 0; y < h; ++y)
        for (int i = 4 * w; i < 4 * w + 8; ++i) bytes[y * world.rowbytes() + i] = kPad;
    world.fill(fill);
    return world;
}

// Meant for worlds made by padded, since it expects kPad in the bytes from 4 * width up to
// rowbytes.
bool padding_intact(const World& world) {
    for (int32_t y = 0; y < world.height(); ++y)
        for (int i = 4 * world.width(); i < world.rowbytes(); ++i)
            if (world.bytes()[y * world.rowbytes() + i] != kPad) return false;
    return true;
}

// Which pixels hold `color`, as rows of '#' and '.'.
std::string map_of(const World& w, PF_Pixel color) {
    std::string s;
    for (int y = 0; y < w.height(); ++y) {
        for (int x = 0; x < w.width(); ++x) s += same(w.at(x, y), color) ? '#' : '.';
        s += '\n';
    }
    return s;
}

// The order of the members matters: in and u are references obtained through host, so host has to
// be constructed before them.
class PixelCallbacks : public ::testing::Test {
protected:
    Host host;
    PF_InData& in = host.in_data();
    PF_UtilCallbacks& u = *in.utils;
};

}  // namespace

TEST_F(PixelCallbacks, FillClipsTheRectangleAndNullMeansWholeWorld) {
    // Rectangles are left, top, right, bottom, with right and bottom excluded: {1, 1, 3, 2} paints
    // x 1 and 2 of row 1. On the 4 x 3 world {2, -5, 9, 1} is cut to x 2 and 3 of row 0. A
    // rectangle with nothing left paints nothing and is still no error.
    struct Case {
        const char* what;
        std::optional<PF_LRect> rect;
        const char* expected;
    } cases[] = {
        {"null rect", std::nullopt, "####\n####\n####\n"},
        {"inside", PF_LRect{1, 1, 3, 2}, "....\n.##.\n....\n"},
        {"overhanging", PF_LRect{2, -5, 9, 1}, "..##\n....\n....\n"},
        {"outside", PF_LRect{5, 5, 9, 9}, "....\n....\n....\n"},
        {"inverted", PF_LRect{3, 2, 1, 0}, "....\n....\n....\n"},
    };
    for (const Case& c : cases) {
        World w = padded(4, 3, kClear);
        EXPECT_EQ(u.fill(in.effect_ref, &kRed, c.rect ? &*c.rect : nullptr, &w.def()), PF_Err_NONE);
        EXPECT_EQ(map_of(w, kRed), c.expected) << c.what;
        EXPECT_TRUE(padding_intact(w)) << c.what;
    }
    EXPECT_EQ(host.counters().fill, 5);
}

TEST_F(PixelCallbacks, BadWorldsAreErrorsNotWrites) {
    World w(2, 2);
    // Both layers start as copies of w's description and change one field. A row of 2 pixels needs
    // 8 bytes, so a rowbytes of 4 is too short. The zeroed pb further down has a null source.
    PF_LayerDef no_data = w.def();
    no_data.data = nullptr;
    PF_LayerDef short_rows = w.def();
    short_rows.rowbytes = 4;
    PF_SampPB pb{};
    PF_Pixel out{};
    EXPECT_EQ(u.fill(in.effect_ref, &kRed, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(u.fill(in.effect_ref, &kRed, nullptr, &no_data), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(u.fill(in.effect_ref, nullptr, nullptr, &w.def()), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(u.copy(in.effect_ref, &short_rows, &w.def(), nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(u.composite_rect(in.effect_ref, nullptr, 255, nullptr, 0, 0, 0, PF_Xfer_IN_FRONT, &w.def()),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(u.composite_rect(in.effect_ref, nullptr, 255, &w.def(), 0, 0, 0, 42, &w.def()),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(u.subpixel_sample(in.effect_ref, 0, 0, &pb, &out), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(u.subpixel_sample(in.effect_ref, 0, 0, nullptr, &out), PF_Err_BAD_CALLBACK_PARAM);
    int stranger = 0;
    EXPECT_EQ(u.fill(&stranger, &kRed, nullptr, &w.def()), PF_Err_BAD_CALLBACK_PARAM);
    // Nine calls were refused above, and this counter is expected to stand at eight.
    EXPECT_EQ(host.counters().bad_arguments, 8);
    EXPECT_EQ(map_of(w, kRed), "..\n..\n");
}

TEST_F(PixelCallbacks, CopyOfDifferentSizesCopiesTheTopLeftOverlap) {
    World src(3, 3);
    // Each pixel carries its own x in red and y in green, so a copied pixel tells where it came
    // from.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) src.at(x, y) = {255, uint8_t(x), uint8_t(y), 0};
    World big = padded(4, 4, kBlue);
    ASSERT_EQ(u.copy(in.effect_ref, &src.def(), &big.def(), nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(map_of(big, kBlue), "...#\n...#\n...#\n####\n");
    EXPECT_TRUE(same(big.at(2, 1), {255, 2, 1, 0}));
    EXPECT_TRUE(padding_intact(big));

    World small = padded(2, 1, kBlue);
    ASSERT_EQ(u.copy(in.effect_ref, &src.def(), &small.def(), nullptr, nullptr), PF_Err_NONE);
    EXPECT_TRUE(same(small.at(1, 0), {255, 1, 0, 0}));
    EXPECT_TRUE(padding_intact(small));

    // Rectangles: from (1, 1) of the source to (0, 2) of the destination, clipped.
    World dst = padded(4, 4, kBlue);
    // The target starts at row 3 of a 4-row world, so one of its two rows fits: source (1, 1) and
    // (2, 1) land at (0, 3) and (1, 3).
    PF_LRect from{1, 1, 3, 3}, to{0, 3, 2, 5};
    ASSERT_EQ(u.copy(in.effect_ref, &src.def(), &dst.def(), &from, &to), PF_Err_NONE);
    EXPECT_EQ(map_of(dst, kBlue), "####\n####\n####\n..##\n");
    EXPECT_TRUE(same(dst.at(1, 3), {255, 2, 1, 0}));
}

// The pads are bytes added to a row after its 4 * width bytes of pixels. An empty from or to is
// passed to copy as a null rectangle.
struct CopyCase {
    const char* name;
    int32_t src_w, src_h, src_pad, dst_w, dst_h, dst_pad;
    std::optional<PF_LRect> from, to;
};

class CopyGeometry : public PixelCallbacks, public ::testing::WithParamInterface<CopyCase> {};

// Whole-row copies (one block when rows are unpadded and alike) and row by
// row copies must agree with a pixel-by-pixel copy, and leave every pixel
// outside the target and every padding byte as it was.
TEST_P(CopyGeometry, MatchesAPixelByPixelCopy) {
    const CopyCase& c = GetParam();
    World src(c.src_w, c.src_h, 4 * c.src_w + c.src_pad);
    for (int y = 0; y < c.src_h; ++y)
        for (int x = 0; x < c.src_w; ++x) src.at(x, y) = {255, uint8_t(x), uint8_t(y), 7};
    World dst(c.dst_w, c.dst_h, 4 * c.dst_w + c.dst_pad);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(dst.def().data);
    // Marks pixels and padding alike before expected is taken as a separate copy. Whatever the
    // callback leaves alone then compares equal, and a stray write anywhere in the buffer shows.
    for (size_t i = 0; i < size_t(dst.rowbytes()) * c.dst_h; ++i) bytes[i] = kPad;
    World expected = dst;
    PF_LRect from = c.from.value_or(PF_LRect{0, 0, c.src_w, c.src_h});
    PF_LRect to = c.to.value_or(PF_LRect{0, 0, c.dst_w, c.dst_h});
    // This reference copy takes the smaller extent of the two rectangles and does no clipping
    // against the worlds, so the rectangles of a case must lie inside them.
    for (int y = 0; y < std::min(from.bottom - from.top, to.bottom - to.top); ++y)
        for (int x = 0; x < std::min(from.right - from.left, to.right - to.left); ++x)
            expected.at(to.left + x, to.top + y) = src.at(from.left + x, from.top + y);
    PF_LRect* from_arg = c.from ? &from : nullptr;
    PF_LRect* to_arg = c.to ? &to : nullptr;
    ASSERT_EQ(u.copy(in.effect_ref, &src.def(), &dst.def(), from_arg, to_arg), PF_Err_NONE);
    EXPECT_EQ(dst.bytes(), expected.bytes());
}

// WiderDestination and SameStrideDifferentWidths have 20-byte rows on both sides but different
// widths, 5 pixels to 4 and 4 to 5, so equal strides alone must not lead to a block copy.
// PartRowsOfEqualStride asks the same with 6 pixels out of 28-byte rows. RowBandToAnotherBand
// moves rows 1 to 3 onto rows 3 to 5.
INSTANTIATE_TEST_SUITE_P(
    Worlds, CopyGeometry,
    ::testing::Values(CopyCase{"WholeUnpadded", 7, 5, 0, 7, 5, 0, {}, {}},
                      CopyCase{"RowBandToAnotherBand", 7, 6, 0, 7, 6, 0, PF_LRect{0, 1, 7, 4},
                               PF_LRect{0, 3, 7, 6}},
                      CopyCase{"EqualPadding", 7, 5, 8, 7, 5, 8, {}, {}},
                      CopyCase{"PartRowsOfEqualStride", 7, 5, 0, 7, 5, 0, PF_LRect{1, 0, 7, 5},
                               PF_LRect{0, 0, 6, 5}},
                      CopyCase{"WiderDestination", 5, 4, 0, 4, 5, 4, {}, {}},
                      CopyCase{"SameStrideDifferentWidths", 4, 3, 4, 5, 3, 0, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Rectangles anywhere in 32-bit range clip; the offset between their
// corners can exceed 32 bits, and must not wrap into the worlds.
TEST_F(PixelCallbacks, CopyOfExtremeRectanglesClips) {
    constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    struct Case {
        PF_LRect from, to;
        const char* reds;  // of the destination's pixels afterwards
    } cases[] = {
        {{kMin, 0, 3, 1}, {0, 0, 4, 1}, "0000"},
        {{2, 0, 3, 1}, {kMin, 0, 4, 1}, "0000"},
        {{1, 0, 3, 1}, {kMin, 0, kMax, 1}, "0000"},
        {{0, kMin, 3, 1}, {0, 0, 4, 1}, "0000"},
        {{0, 0, 3, 1}, {0, kMax - 1, 4, kMax}, "0000"},
        {{kMin, 0, 3, 1}, {kMin + 1, 0, 4, 1}, "0123"},
    };
    World src(3, 1);
    for (int x = 0; x < 3; ++x) src.at(x, 0) = {255, uint8_t(x + 1), 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.left << "," << c.from.top << " to "
                                          << c.to.left << "," << c.to.top);
        World dst = padded(4, 1, kBlue);
        PF_LRect from = c.from, to = c.to;
        ASSERT_EQ(u.copy(in.effect_ref, &src.def(), &dst.def(), &from, &to), PF_Err_NONE);
        std::string reds;
        for (int x = 0; x < 4; ++x) reds += char('0' + dst.at(x, 0).red);
        EXPECT_EQ(reds, c.reds);
        EXPECT_TRUE(padding_intact(dst));
    }
}

TEST_F(PixelCallbacks, CopyWithinOneWorldHandlesOverlap) {
    World w(4, 1);
    for (int x = 0; x < 4; ++x) w.at(x, 0) = {255, uint8_t(x), 0, 0};
    // Reds 0 1 2 3 must become 0 0 1 2. A copy going left to right one pixel at a time would read
    // pixels it had already overwritten and spread the first 0 over the row.
    PF_LRect from{0, 0, 3, 1}, to{1, 0, 4, 1};
    ASSERT_EQ(u.copy(in.effect_ref, &w.def(), &w.def(), &from, &to), PF_Err_NONE);
    for (int x = 1; x < 4; ++x) EXPECT_EQ(w.at(x, 0).red, x - 1);
}

TEST_F(PixelCallbacks, CompositeOverWithOpacityAndCopyMode) {
    World half_red(2, 2, PF_Pixel{128, 128, 0, 0});  // premultiplied half-transparent red
    // In front, the source is scaled by opacity / 255 and the destination keeps what the scaled
    // alpha leaves. At opacity 128, alpha and red of the source become 128 * 128 / 255 = 64, and
    // blue keeps 255 - 64 = 191. Copy mode drops the destination, so there the result is 64 with
    // no blue.
    struct Case {
        int32_t mode, opacity;
        PF_Pixel expected;
    } cases[] = {
        {PF_Xfer_IN_FRONT, 255, {255, 128, 0, 127}},
        {PF_Xfer_IN_FRONT, 0, kBlue},
        {PF_Xfer_IN_FRONT, 128, {255, 64, 0, 191}},
        {PF_Xfer_COPY, 255, {128, 128, 0, 0}},
        {PF_Xfer_COPY, 128, {64, 64, 0, 0}},
    };
    for (const Case& c : cases) {
        World dst(2, 2, kBlue);
        ASSERT_EQ(u.composite_rect(in.effect_ref, nullptr, c.opacity, &half_red.def(), 0, 0, 0, c.mode, &dst.def()),
                  PF_Err_NONE);
        PF_Pixel got = dst.at(1, 1);
        EXPECT_TRUE(same(got, c.expected)) << "mode " << c.mode << " opacity " << c.opacity << ": "
                                           << int(got.alpha) << "," << int(got.red) << "," << int(got.green)
                                           << "," << int(got.blue);
    }
}

TEST_F(PixelCallbacks, CompositeClipsToBothWorlds) {
    World src(4, 4, kRed);
    World dst = padded(3, 3, kBlue);
    PF_LRect r{-2, 0, 2, 2};  // overhangs the source on the left
    ASSERT_EQ(u.composite_rect(in.effect_ref, &r, 255, &src.def(), 1, 2, 0, PF_Xfer_COPY, &dst.def()), PF_Err_NONE);
    // The asked rectangle's corner lands at (1, 2): its visible part, source x 0..1, lands at x 3..4.
    EXPECT_EQ(map_of(dst, kRed), "...\n...\n...\n");
    // Placed at (1, 2), the whole source would cover x 1 to 4 and y 2 to 5; the 3 x 3 destination
    // has room for (1, 2) and (2, 2).
    PF_LRect r2{0, 0, 4, 4};
    ASSERT_EQ(u.composite_rect(in.effect_ref, &r2, 255, &src.def(), 1, 2, 0, PF_Xfer_COPY, &dst.def()), PF_Err_NONE);
    EXPECT_EQ(map_of(dst, kRed), "...\n...\n.##\n");
    EXPECT_TRUE(padding_intact(dst));
    EXPECT_EQ(u.composite_rect(in.effect_ref, nullptr, 255, &src.def(), -10, 50, 0, PF_Xfer_COPY, &dst.def()),
              PF_Err_NONE);
}

TEST_F(PixelCallbacks, SubpixelSampleIsBilinearAndClampedToEdges) {
    World src(2, 2);
    // Red depends on x alone and green on y alone, so both weights can be read from one sample:
    // (0.25, 0.5) gives 0.25 * 100 = 25 and 0.5 * 200 = 100. Positions outside act like the
    // nearest edge, so x = 7 reads as x = 1.
    src.at(0, 0) = {255, 0, 0, 0};
    src.at(1, 0) = {255, 100, 0, 0};
    src.at(0, 1) = {255, 0, 200, 0};
    src.at(1, 1) = {255, 100, 200, 0};
    PF_SampPB pb{};
    pb.src = &src.def();
    struct Case {
        double x, y;
        uint8_t red, green;
    } cases[] = {
        {0, 0, 0, 0}, {1, 0, 100, 0}, {0.5, 0, 50, 0}, {0.25, 0.5, 25, 100},
        {-3, -3, 0, 0}, {7, 0.5, 100, 100}, {1, 9, 100, 200},
    };
    for (const Case& c : cases) {
        PF_Pixel p{};
        ASSERT_EQ(u.subpixel_sample(in.effect_ref, PF_Fixed(c.x * 65536), PF_Fixed(c.y * 65536), &pb, &p),
                  PF_Err_NONE);
        EXPECT_EQ(p.red, c.red) << c.x << "," << c.y;
        EXPECT_EQ(p.green, c.green) << c.x << "," << c.y;
        EXPECT_EQ(p.alpha, 255);
    }
    EXPECT_EQ(host.counters().subpixel_sample, 7);
}

TEST_F(PixelCallbacks, AnsiRoutinesFormatAndCopy) {
    char buffer[64];
    EXPECT_EQ(u.ansi.sprintf(buffer, "could not acquire %s (%d)", "kX", 7), 24);
    EXPECT_STREQ(buffer, "could not acquire kX (7)");
    char name[32];
    EXPECT_EQ(u.ansi.strcpy(name, "stamp params"), name);
    EXPECT_STREQ(name, "stamp params");
    // A null buffer gives -1 and still counts as a call, which is why the sprintf counter ends at
    // 2. The 24 returned earlier is the length of the text without its terminator.
    EXPECT_EQ(u.ansi.sprintf(nullptr, "x"), -1);
    EXPECT_EQ(host.counters().sprintf, 2);
    EXPECT_EQ(host.counters().strcpy, 1);
}
