// Warping a four-point quad of a source world into a destination rectangle
// by host sub-pixel sampling.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "r_float_rounding.h"
#include "r_world_rows.h"
#include "varnu_ae_graphics_utils.h"

void setUpPFSampPB(PF_SampPB* block, PF_LayerDef* world) {
    std::memset(block, 0, sizeof *block);
    block->src = world;
}

// A sample coordinate as 16.16, clamped to the source's first and last pixel;
// a NaN (from steps that overflowed float) samples the first.
static PF_Fixed toSampleFixed(float position, int32_t extent) {
    if (!(position > 0.0f)) return 0;
    const float last = static_cast<float>(extent - 1);
    const float fixed = (last < position ? last : position) * 65536.0f;
    // A source too large for 16.16 would overflow the conversion.
    if (fixed >= 2147483647.0f) return INT32_MAX;
    return static_cast<PF_Fixed>(fixed);
}

// Samples one destination row. The sample point runs across the whole row
// so that its float steps accumulate the same way whatever is clipped;
// only columns inside the destination are sampled.
static void sampleRow(PF_InData* in_data, const PF_SampPB* block, const PF_LayerDef* source,
                      PF_LayerDef* destination, const PF_PathVertex* v, int32_t y, int32_t left,
                      int32_t right) {
    const double m = static_cast<double>(right) - left;
    const double start_x = r_round_to_float(v[0].x);
    const double start_y = r_round_to_float(v[0].y);
    const float stepx = static_cast<float>((v[1].x - start_x) / m);
    const float stepy = static_cast<float>((v[1].y - start_y) / m);
    float sx = static_cast<float>(start_x);
    float sy = static_cast<float>(start_y);

    const int32_t first = left > 0 ? left : 0;
    const int32_t end = right < destination->width ? right : destination->width;
    if (first >= end) return;
    for (int64_t x = left; x < first; ++x) {
        sx += stepx;
        sy += stepy;
    }
    PF_Pixel* row = r_row(destination, y);
    for (int32_t x = first; x < end; ++x) {
        in_data->utils->subpixel_sample(in_data->effect_ref, toSampleFixed(sx, source->width),
                                        toSampleFixed(sy, source->height), block, &row[x]);
        sx += stepx;
        sy += stepy;
    }
}

// A corner that a float can hold: the sample points are floats.
static bool isDrawableCorner(const PF_PathVertex& corner) {
    return std::fabs(corner.x) <= FLT_MAX && std::fabs(corner.y) <= FLT_MAX;
}

void drawQuadToRect(PF_InData* in_data, PF_LayerDef* source, PF_LayerDef* destination,
                    PF_PathVertex* v, int left, int top, int right, int bottom) {
    PF_SampPB block;
    setUpPFSampPB(&block, source);
    if (top >= bottom) return;
    for (int i = 0; i < 4; ++i) {
        if (!isDrawableCorner(v[i])) return;  // NaN or beyond float: no quad to draw
    }

    const double n = static_cast<double>(bottom) - top;
    const double dx0 = r_round_to_float((v[3].x - v[0].x) / n);
    const double dy0 = r_round_to_float((v[3].y - v[0].y) / n);
    const double dx1 = r_round_to_float((v[2].x - v[1].x) / n);
    const double dy1 = r_round_to_float((v[2].y - v[1].y) / n);

    for (int64_t y = top; y < bottom; ++y) {
        if (left < right && y >= 0 && y < destination->height) {
            sampleRow(in_data, &block, source, destination, v, static_cast<int32_t>(y), left, right);
        }
        v[0].x += dx0;
        v[0].y += dy0;
        v[1].x += dx1;
        v[1].y += dy1;
    }
}
