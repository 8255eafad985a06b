/*
 * Paints a picture back to front: bars and ramp first, then grid lines, then the cross, each pass
 * overwriting the one before. Positions come from width and height by integer division.
 */
#include "test_card.h"

#include <algorithm>

namespace varnu::render {

namespace {

PF_Pixel opaque(uint8_t r, uint8_t g, uint8_t b) { return PF_Pixel{255, r, g, b}; }

// The classic bar order at 75% intensity.
constexpr uint8_t kBars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                 {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

}  // namespace

host::World make_test_card(int width, int height) {
    host::World card(width, height);
    int bars_end = height * 2 / 3;
    for (int y = 0; y < height; ++y) {
        PF_Pixel* row = card.row(y);
        for (int x = 0; x < width; ++x) {
            if (y < bars_end) {
                // The index stays within 0 to 6. At width 640, x = 91 gives 637 / 640 = 0 and x =
                // 92 gives 644 / 640 = 1.
                const uint8_t* bar = kBars[long(x) * 7 / width];
                row[x] = opaque(bar[0], bar[1], bar[2]);
            } else {
                // Dividing by width - 1 lets the last column reach 255; a one-pixel width would
                // divide by zero, so it gets mid grey.
                auto grey = uint8_t(width > 1 ? long(x) * 255 / (width - 1) : 128);
                row[x] = opaque(grey, grey, grey);
            }
        }
    }
    // Grid lines: whole rows and columns, so no per-pixel test in the fills.
    PF_Pixel line = opaque(40, 40, 40);
    for (int k = 1; k < 12; ++k) {
        int y = height * k / 12, x = width * k / 12;
        PF_Pixel* row = card.row(y);
        for (int i = 0; i < width; ++i) row[i] = line;
        for (int j = 0; j < height; ++j) card.row(j)[x] = line;
    }
    // Drawn last because the k = 6 grid lines run through the same centre.
    PF_Pixel white = opaque(255, 255, 255);
    int cx = width / 2, cy = height / 2, arm = std::min(width, height) / 8;
    for (int i = std::max(0, cx - arm); i <= std::min(width - 1, cx + arm); ++i) card.row(cy)[i] = white;
    for (int j = std::max(0, cy - arm); j <= std::min(height - 1, cy + arm); ++j) card.row(j)[cx] = white;
    return card;
}

}  // namespace varnu::render
