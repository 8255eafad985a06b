#include "contact_sheet.h"

#include <algorithm>

namespace varnu::render {

namespace {

// Digits and the minus sign, 5 x 7 font pixels each.
constexpr int kGlyphWidth = 5, kGlyphHeight = 7;
const char* const kGlyphs[11][kGlyphHeight] = {
    {"01110", "10001", "10011", "10101", "11001", "10001", "01110"},  // 0
    {"00100", "01100", "00100", "00100", "00100", "00100", "01110"},  // 1
    {"01110", "10001", "00001", "00010", "00100", "01000", "11111"},  // 2
    {"11110", "00001", "00001", "01110", "00001", "00001", "11110"},  // 3
    {"00010", "00110", "01010", "10010", "11111", "00010", "00010"},  // 4
    {"11111", "10000", "11110", "00001", "00001", "10001", "01110"},  // 5
    {"00110", "01000", "10000", "11110", "10001", "10001", "01110"},  // 6
    {"11111", "00001", "00010", "00100", "01000", "01000", "01000"},  // 7
    {"01110", "10001", "10001", "01110", "10001", "10001", "01110"},  // 8
    {"01110", "10001", "10001", "01111", "00001", "00010", "01100"},  // 9
    {"00000", "00000", "00000", "11111", "00000", "00000", "00000"},  // -
};

// The pixels kept inside the sheet; a label longer than its cell is cut.
void put(host::World& sheet, int x, int y, int right, PF_Pixel colour) {
    if (x >= 0 && x < right && x < sheet.width() && y >= 0 && y < sheet.height()) sheet.at(x, y) = colour;
}

void draw_label(host::World& sheet, const SheetGeometry& g, int x, int y, int frame) {
    std::string text = std::to_string(frame);
    int s = g.glyph_scale, right = x + g.cell_width;
    for (char c : text) {
        const auto& glyph = kGlyphs[c == '-' ? 10 : c - '0'];
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < kGlyphWidth; ++col)
                if (glyph[row][col] == '1')
                    for (int dy = 0; dy < s; ++dy)
                        for (int dx = 0; dx < s; ++dx)
                            put(sheet, x + col * s + dx, y + row * s + dy, right, kSheetLabelColour);
        x += (kGlyphWidth + 1) * s;
    }
}

uint8_t over(uint8_t top, uint8_t top_alpha, uint8_t below) {
    return uint8_t(top + (below * (255 - top_alpha) + 127) / 255);
}

}  // namespace

std::vector<int> sheet_frames(const FrameRange& range, int cells) {
    int count = range.count();
    int step = cells <= 1 || count <= cells ? 1 : (count - 1) / (cells - 1);
    std::vector<int> frames;
    for (int i = 0; i < std::min(count, cells); ++i) frames.push_back(range.first + i * step);
    return frames;
}

std::pair<int, int> SheetGeometry::cell_origin(int i) const {
    int col = i % cols, row = i / cols;
    return {kSheetGap + col * (cell_width + kSheetGap), kSheetGap + row * (cell_height + label_height + kSheetGap)};
}

SheetGeometry sheet_geometry(int cols, int rows, int frame_width, int frame_height) {
    SheetGeometry g;
    g.cols = cols;
    g.rows = rows;
    auto over_budget = [](long side, long cells) { return int((side * cells + kSheetBudget - 1) / kSheetBudget); };
    g.factor = std::max({1, over_budget(frame_width, cols), over_budget(frame_height, rows)});
    g.cell_width = (frame_width + g.factor - 1) / g.factor;
    g.cell_height = (frame_height + g.factor - 1) / g.factor;
    g.glyph_scale = std::max(1, g.cell_width / 160);
    g.label_height = (kGlyphHeight + 4) * g.glyph_scale;
    g.width = kSheetGap + cols * (g.cell_width + kSheetGap);
    g.height = kSheetGap + rows * (g.cell_height + g.label_height + kSheetGap);
    return g;
}

host::World make_contact_sheet(const SheetGeometry& g, const std::vector<int>& frames,
                               const std::vector<const host::World*>& images) {
    host::World sheet(g.width, g.height, kSheetBackground);
    for (size_t i = 0; i < frames.size() && int(i) < g.cols * g.rows; ++i) {
        auto [x0, y0] = g.cell_origin(int(i));
        if (i < images.size() && images[i]) {
            PF_RationalScale scale{1, uint32_t(g.factor)};
            host::World cell = g.factor == 1 ? *images[i] : images[i]->downsampled(scale, scale);
            int w = std::min(cell.width(), g.cell_width), h = std::min(cell.height(), g.cell_height);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    PF_Pixel p = cell.at(x, y), b = kSheetBackground;
                    sheet.at(x0 + x, y0 + y) = {255, over(p.red, p.alpha, b.red), over(p.green, p.alpha, b.green),
                                                over(p.blue, p.alpha, b.blue)};
                }
        }
        draw_label(sheet, g, x0, y0 + g.cell_height + 2 * g.glyph_scale, frames[i]);
    }
    return sheet;
}

}  // namespace varnu::render
