// The 8x8 font table, glyph painting, line layout and the VText record.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "../raster/padded_world.h"
#include "font8x8.h"
#include "font_decode.h"

namespace {

const PF_Pixel kWhite = {255, 255, 255, 255};
const PF_Pixel kRed = {255, 255, 0, 0};
const PF_Pixel kInk = {255, 10, 200, 30};

std::set<int> codesUsing(int row_or_column, bool is_row) {
    std::set<int> codes;
    for (int c = 0; c < 128; ++c)
        for (int r = 0; r < 8; ++r) {
            uint8_t bits = font8x8[8 * c + r];
            bool used = is_row ? (r == row_or_column && bits) : (bits & (0x80 >> row_or_column));
            if (used) codes.insert(c);
        }
    return codes;
}

// Cross-checks the table against the glyph set's own description, which
// catches a mistyped byte in the descenders and the wide glyphs.
TEST(FontTable, BlankAndEdgeUsageMatchTheGlyphSet) {
    for (int c : {0, 9, 10, 13, 31, 32, 127})
        for (int r = 0; r < 8; ++r) EXPECT_EQ(font8x8[8 * c + r], 0) << "code " << c;
    for (int c = 33; c < 127; ++c) {
        bool any = false;
        for (int r = 0; r < 8; ++r) any |= font8x8[8 * c + r] != 0;
        EXPECT_TRUE(any) << "printable code " << c << " has no ink";
    }
    EXPECT_EQ(codesUsing(7, true), (std::set<int>{44, 59, 81, 95, 103, 106, 112, 113, 121}));
    EXPECT_EQ(codesUsing(0, false), (std::set<int>{109}));
    EXPECT_EQ(codesUsing(1, false),
              (std::set<int>{35, 38, 42, 43, 45, 47, 61, 77, 87, 92, 95, 109, 119, 126}));
    EXPECT_EQ(codesUsing(7, false), (std::set<int>{35, 42, 43, 45, 47, 61, 77, 87, 92, 95, 97,
                                                   100, 103, 109, 119, 126}));
    const uint8_t capital_a[8] = {0x1C, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x22, 0x00};
    const uint8_t small_m[8] = {0x00, 0x00, 0xB6, 0x49, 0x49, 0x41, 0x41, 0x00};
    EXPECT_EQ(0, memcmp(font8x8 + 8 * 65, capital_a, 8));
    EXPECT_EQ(0, memcmp(font8x8 + 8 * 109, small_m, 8));
}

TEST(DrawChar, InkTakesTheColourAndTheRestOfTheCellIsShaded) {
    PaddedWorld world(10, 10, 1, kWhite);
    drawChar(world.def(), &kRed, 0, 0, 'A');
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            bool ink = font8x8[8 * 'A' + r] & (0x80 >> k);
            PF_Pixel expected = ink ? kRed : PF_Pixel{255, 191, 191, 191};
            EXPECT_EQ(world.at(k, r), expected) << "pixel " << k << "," << r;
        }
    EXPECT_EQ(world.at(8, 0), kWhite);  // outside the cell
    EXPECT_EQ(world.at(0, 8), kWhite);
    EXPECT_TRUE(world.guardsIntact());
}

struct ShadeCase {
    PF_Pixel before;
    PF_Pixel after;
};

void PrintTo(const ShadeCase& c, std::ostream* os) { PrintTo(c.before, os); }

class ShadowPixel : public ::testing::TestWithParam<ShadeCase> {};

TEST_P(ShadowPixel, DarkensToThreeQuartersAndAtLeastHalfOpaque) {
    PaddedWorld world(8, 8, 0, GetParam().before);
    drawChar(world.def(), &kInk, 0, 0, ' ');
    EXPECT_EQ(world.at(3, 3), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Values, ShadowPixel,
                         ::testing::Values(ShadeCase{{0, 255, 100, 1}, {128, 191, 75, 0}},
                                           ShadeCase{{200, 4, 8, 255}, {200, 3, 6, 191}},
                                           ShadeCase{{127, 0, 0, 0}, {128, 0, 0, 0}},
                                           ShadeCase{{128, 2, 3, 5}, {128, 1, 2, 3}}));

TEST(DrawChar, CodesOutsideTheTableDrawTheQuestionMark) {
    PaddedWorld expected(8, 8, 0, kWhite);
    drawChar(expected.def(), &kInk, 0, 0, '?');
    for (int code : {200, -56, 128, INT_MAX, INT_MIN}) {
        PaddedWorld world(8, 8, 0, kWhite);
        drawChar(world.def(), &kInk, 0, 0, code);
        EXPECT_EQ(font_decode::decodeCell(*world.def(), 0, 0, kInk), '?') << code;
    }
}

TEST(DrawChar, ClipsCellsAtEveryEdge) {
    PaddedWorld world(12, 10, 2, kWhite);
    drawChar(world.def(), &kInk, -3, 0, 'M');  // glyph columns 3..7 land in 0..4
    for (int r = 0; r < 8; ++r)
        for (int k = 3; k < 8; ++k) {
            bool ink = font8x8[8 * 'M' + r] & (0x80 >> k);
            EXPECT_EQ(world.at(k - 3, r) == kInk, ink) << k << "," << r;
        }
    EXPECT_EQ(world.at(5, 0), kWhite);

    PaddedWorld bottom(12, 10, 2, kWhite);
    drawChar(bottom.def(), &kInk, 2, 8, 'H');  // only glyph rows 0 and 1
    EXPECT_EQ(bottom.at(4, 8), kInk);           // 'H' row 0 is 0x22: columns 2 and 6
    EXPECT_EQ(bottom.at(2, 9), PF_Pixel({255, 191, 191, 191}));
    EXPECT_EQ(bottom.at(2, 7), kWhite);

    for (int x : {INT_MIN, INT_MIN + 3, -8, 12, INT_MAX - 4, INT_MAX})
        for (int y : {INT_MIN, -7, 9, INT_MAX - 2, INT_MAX}) {
            drawChar(world.def(), &kInk, x, y, 'W');
            draws(world.def(), &kInk, x, y, "far away\nand more");
        }
    EXPECT_TRUE(world.guardsIntact());
    EXPECT_TRUE(bottom.guardsIntact());
}

TEST(Draws, LaysOutLinesAndColumnsInEightPixelCells) {
    PaddedWorld world(40, 40, 0, kWhite);
    draws(world.def(), &kInk, 10, 20, "ab\ncd");
    EXPECT_EQ(font_decode::decodeLine(*world.def(), 10, 20, 3, kInk), "ab");
    EXPECT_EQ(font_decode::decodeLine(*world.def(), 10, 28, 3, kInk), "cd");

    PaddedWorld crlf(16, 32, 0, kWhite);
    draws(crlf.def(), &kInk, 0, 0, "x\r\ny");
    EXPECT_EQ(font_decode::decodeCell(*crlf.def(), 0, 0, kInk), 'x');
    EXPECT_EQ(crlf.at(0, 8), kWhite);  // the blank line in between is not painted
    EXPECT_EQ(font_decode::decodeCell(*crlf.def(), 0, 16, kInk), 'y');

    PaddedWorld tab(24, 8, 0, kWhite);
    draws(tab.def(), &kInk, 0, 0, "\tq");
    EXPECT_EQ(tab.at(0, 0), PF_Pixel({255, 191, 191, 191}));  // a shadow cell for the tab
    EXPECT_EQ(font_decode::decodeCell(*tab.def(), 8, 0, kInk), 'q');
}

TEST(Draws, EmptyAndNullTextsDrawNothing) {
    PaddedWorld world(16, 16, 0, kWhite);
    draws(world.def(), &kInk, 0, 0, "");
    draws(world.def(), &kInk, 0, 0, nullptr);
    drawf(world.def(), &kInk, 0, 0, "%s", "");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(world.at(x, y), kWhite);
}

TEST(Draws, DrawingTwiceKeepsInkAndDarkensShadowsAgain) {
    PaddedWorld world(8, 8, 0, kWhite);
    draws(world.def(), &kInk, 0, 0, "A");
    draws(world.def(), &kInk, 0, 0, "A");
    EXPECT_EQ(world.at(3, 0), kInk);              // row 0 of 'A' is 0x1C: columns 3..5
    EXPECT_EQ(world.at(0, 0).red, 143);           // 255 -> 191 -> 143
}

TEST(Drawf, FormatsAndCutsAtTheBufferSize) {
    PaddedWorld small(80, 8, 0, kWhite);
    drawf(small.def(), &kInk, 0, 0, "%d-%s", 42, "ok");
    EXPECT_EQ(font_decode::decodeLine(*small.def(), 0, 0, 10, kInk), "42-ok");

    const int cells = DRAWF_BUFFER_SIZE;  // one cell more than drawf can hold
    PaddedWorld wide(8 * cells, 8, 0, kWhite);
    std::string text(DRAWF_BUFFER_SIZE - 1, 'A');
    text += "BBB";
    drawf(wide.def(), &kInk, 0, 0, "%s", text.c_str());
    EXPECT_EQ(font_decode::decodeCell(*wide.def(), 8 * (cells - 2), 0, kInk), 'A');
    EXPECT_EQ(wide.at(8 * (cells - 1), 0), kWhite);  // the cut character is not drawn
    EXPECT_TRUE(wide.guardsIntact());
}

TEST(VTextRecord, ClearPrintAndDrawWithTheStoredValues) {
    static VText text;  // 12 kB: kept off the stack
    PaddedWorld world(64, 24, 0, kWhite);
    PF_Pixel colour = kRed;
    clearText(&text, nullptr, world.def(), &colour, 8, 8);
    printText(&text, "%s=%d", "n", 7);
    printText(&text, "!");
    EXPECT_STREQ(text.text, "n=7!");
    colour = kInk;  // the record refers to the colour; it does not copy it
    drawText(&text);
    drawText(&text);
    EXPECT_EQ(font_decode::decodeLine(*world.def(), 8, 8, 6, kInk), "n=7!");
    EXPECT_STREQ(text.text, "n=7!");
    EXPECT_EQ(text.x, 8);
    clearText(&text, nullptr, world.def(), &colour, 0, 0);
    EXPECT_STREQ(text.text, "");
}

TEST(VTextRecord, AppendsStopOnceTheTextIsLongerThanTheLimitAndNeverOverrun) {
    static VText text;
    PaddedWorld world(1, 1);
    PF_Pixel colour = kInk;

    clearText(&text, nullptr, world.def(), &colour, 0, 0);
    memset(text.text, 'x', VTEXT_APPEND_LIMIT);
    text.text[VTEXT_APPEND_LIMIT] = '\0';
    std::string more(2000, 'y');
    printText(&text, "%s", more.c_str());
    EXPECT_EQ(strlen(text.text), size_t(VTEXT_SIZE - 1));
    EXPECT_EQ(text.text[VTEXT_SIZE - 2], 'y');

    clearText(&text, nullptr, world.def(), &colour, 0, 0);
    memset(text.text, 'x', VTEXT_APPEND_LIMIT + 1);
    text.text[VTEXT_APPEND_LIMIT + 1] = '\0';
    printText(&text, "z");
    EXPECT_EQ(strlen(text.text), size_t(VTEXT_APPEND_LIMIT + 1));
}

}  // namespace
