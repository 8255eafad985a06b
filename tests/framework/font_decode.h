// Reads text drawn with the 8x8 font back out of a world: a cell's ink is
// the pixels that equal the text colour exactly, and the ink pattern is
// looked up in the font table.
#ifndef TESTS_EFFECT_FONT_DECODE_H
#define TESTS_EFFECT_FONT_DECODE_H

#include <cstdint>
#include <cstring>
#include <string>

#include "font8x8.h"
#include "pf_interface.h"

namespace font_decode {

// Returned for a cell whose ink matches no glyph.
constexpr char kUnknown = '\x1a';

inline bool sameColour(const PF_Pixel& a, const PF_Pixel& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The ink rows of the cell at (x, y); pixels outside the world count as no ink.
inline void inkRows(const PF_LayerDef& world, int x, int y, const PF_Pixel& colour,
                    uint8_t rows[8]) {
    for (int r = 0; r < 8; ++r) {
        rows[r] = 0;
        int py = y + r;
        if (py < 0 || py >= world.height) continue;
        const auto* row = reinterpret_cast<const PF_Pixel*>(
            reinterpret_cast<const char*>(world.data) + int64_t(py) * world.rowbytes);
        for (int k = 0; k < 8; ++k) {
            int px = x + k;
            if (px >= 0 && px < world.width && sameColour(row[px], colour))
                rows[r] |= uint8_t(0x80 >> k);
        }
    }
}

// The character in the cell at (x, y): a space for a cell with no ink (a
// blank glyph or an undrawn cell), kUnknown when no glyph matches.
inline char decodeCell(const PF_LayerDef& world, int x, int y, const PF_Pixel& colour) {
    uint8_t rows[8];
    inkRows(world, x, y, colour, rows);
    for (int c = 32; c < 127; ++c)
        if (std::memcmp(rows, font8x8 + 8 * c, 8) == 0) return char(c);
    return kUnknown;
}

// `cells` characters from (x, y) rightwards, trailing spaces removed.
inline std::string decodeLine(const PF_LayerDef& world, int x, int y, int cells,
                              const PF_Pixel& colour) {
    std::string text;
    for (int i = 0; i < cells; ++i) text += decodeCell(world, x + 8 * i, y, colour);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace font_decode

#endif  // TESTS_EFFECT_FONT_DECODE_H
