// --contact-sheet COLSxROWS: every Kth frame of the range in one image, to
// check a render at a glance. Each frame is scaled down by a whole factor
// with a box filter (every cell pixel the mean of the frame pixels it
// covers), laid over a dark background, and labelled with its number in a
// small bitmap font of the renderer's own, so that the same frames give the
// same sheet on every machine.
#pragma once

#include "project.h"

#include <varnu_host/world.h>

#include <string>
#include <utility>
#include <vector>

namespace varnu::render {

constexpr int kSheetGap = 4;           // pixels around and between cells
constexpr int kSheetBudget = 2048;     // the cells of a side fit in this many pixels
constexpr PF_Pixel kSheetBackground{255, 40, 40, 40};
constexpr PF_Pixel kSheetLabelColour{255, 230, 230, 230};

// The frames shown: the range's first and every Kth after it, K the largest
// step that fits cols x rows frames in the range (1 when the range is
// shorter; then fewer frames than cells).
std::vector<int> sheet_frames(const FrameRange& range, int cells);

struct SheetGeometry {
    int cols = 1, rows = 1;
    int factor = 1;                       // each cell is the frame scaled by 1/factor
    int cell_width = 0, cell_height = 0;  // the frame's size over the factor, rounded up
    int glyph_scale = 1;                  // label pixels per font pixel
    int label_height = 0;                 // the strip under each cell
    int width = 0, height = 0;            // the sheet's
    // The top-left pixel of cell i's picture (row by row); its label strip
    // lies right below it.
    std::pair<int, int> cell_origin(int i) const;
};

SheetGeometry sheet_geometry(int cols, int rows, int frame_width, int frame_height);

// Frame frames[i] in cell i: images[i], or an empty cell (only its label)
// where it is null (the frame failed).
host::World make_contact_sheet(const SheetGeometry& geometry, const std::vector<int>& frames,
                               const std::vector<const host::World*>& images);

}  // namespace varnu::render
