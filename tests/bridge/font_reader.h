// Reads text that the 8x8 font drew into a world: a cell's glyph is the set
// of its pixels that have exactly the text colour.
#ifndef VARNU_TESTS_BRIDGE_FONT_READER_H
#define VARNU_TESTS_BRIDGE_FONT_READER_H

#include <cstring>
#include <string>

#include "font8x8.h"
#include "varnu_host/world.h"

namespace bridge_test {

inline bool samePixel(const PF_Pixel& a, const PF_Pixel& b) { return std::memcmp(&a, &b, 4) == 0; }

// The character drawn in the cell at (x, y), '\0' when it is not one of the
// printable glyphs (or the cell reaches outside the world).
inline char readCell(const varnu::host::World& world, int x, int y, const PF_Pixel& colour) {
    if (x < 0 || y < 0 || x + 8 > world.width() || y + 8 > world.height()) return '\0';
    unsigned char rows[8] = {};
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            if (samePixel(world.at(x + c, y + r), colour)) rows[r] |= uint8_t(0x80 >> c);
        }
    }
    for (int code = 32; code < 127; ++code) {
        if (std::memcmp(rows, &font8x8[code * 8], 8) == 0) return char(code);
    }
    return '\0';
}

// Up to count cells from (x, y) to the right; stops at the first unreadable cell.
inline std::string readLine(const varnu::host::World& world, int x, int y, const PF_Pixel& colour,
                            int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char c = readCell(world, x + 8 * i, y, colour);
        if (c == '\0') break;
        text += c;
    }
    return text;
}

}  // namespace bridge_test

#endif  // VARNU_TESTS_BRIDGE_FONT_READER_H
