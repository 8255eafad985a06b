// Fills of rectangles with fractional edges: whole pixels through the host,
// partly covered edge pixels blended by coverage in high quality.
#include <cmath>

#include "r_float_rounding.h"
#include "r_world_rows.h"
#include "varnu_ae_graphics_utils.h"

// Coverages this small are invisible; skipping them saves an edge line.
static const float kMinCoverage = 0.02f;

static float dropFaint(float coverage) {
    return coverage < kMinCoverage ? 0.0f : coverage;
}

// One row of edge pixels: the corners (when their column coverage is
// non-zero) take the product of both coverages.
static void blendEdgeRow(PF_LayerDef* world, const PF_Pixel* colour, int32_t y, int32_t L,
                         int32_t R, float row_weight, float wl, float wr) {
    PF_Pixel* row = r_row(world, y);
    if (wl != 0.0f) r_blend_pixel_both(colour, &row[L - 1], wl * row_weight);
    for (int32_t x = L; x < R; ++x) r_blend_pixel_both(colour, &row[x], row_weight);
    if (wr != 0.0f) r_blend_pixel_both(colour, &row[R], row_weight * wr);
}

static void blendEdgeColumn(PF_LayerDef* world, const PF_Pixel* colour, int32_t x, int32_t T,
                            int32_t B, float weight) {
    for (int32_t y = T; y < B; ++y) r_blend_pixel_both(colour, &r_row(world, y)[x], weight);
}

void r_fill_frect(PF_InData* in_data, const PF_Pixel* colour, const FRect* rect,
                  PF_LayerDef* world) {
    if (std::isnan(rect->top) || std::isnan(rect->left) || std::isnan(rect->bottom) ||
        std::isnan(rect->right)) {
        return;  // an edge that is not a number bounds nothing
    }
    const float width = static_cast<float>(world->width);
    const float height = static_cast<float>(world->height);
    const float t = rect->top > 0.0f ? rect->top : 0.0f;
    const float l = rect->left > 0.0f ? rect->left : 0.0f;
    const float b = rect->bottom < height ? rect->bottom : height;
    const float r = rect->right < width ? rect->right : width;

    // Compared as floats first, so that edges far outside the world never
    // reach an integer conversion.
    if (std::floor(b) < std::ceil(t) || std::floor(r) < std::ceil(l)) return;
    const int32_t L = static_cast<int32_t>(std::ceil(l));
    const int32_t T = static_cast<int32_t>(std::ceil(t));
    const int32_t R = static_cast<int32_t>(std::floor(r));
    const int32_t B = static_cast<int32_t>(std::floor(b));

    const PF_LRect interior = {L, T, R, B};
    r_fill_rect(in_data, colour, &interior, world);
    if (in_data->quality == PF_Quality_LO) return;

    const float wt = dropFaint(static_cast<float>(T) - t);
    const float wb = dropFaint(b - static_cast<float>(B));
    const float wl = dropFaint(static_cast<float>(L) - l);
    const float wr = dropFaint(r - static_cast<float>(R));

    if (wt != 0.0f) blendEdgeRow(world, colour, T - 1, L, R, wt, wl, wr);
    if (wb != 0.0f) blendEdgeRow(world, colour, B, L, R, wb, wl, wr);
    if (wl != 0.0f) blendEdgeColumn(world, colour, L - 1, T, B, wl);
    if (wr != 0.0f) blendEdgeColumn(world, colour, R, T, B, wr);
}

void drawPip(PF_InData* in_data, PF_LayerDef* world, double x, double y, double size, int red,
             int green, int blue) {
    const PF_RationalScale& dx = in_data->downsample_x;
    const PF_RationalScale& dy = in_data->downsample_y;
    const PF_RationalScale& par = in_data->pixel_aspect_ratio;
    const double h = r_round_to_float(size * dy.num / dy.den);
    const double w = r_round_to_float(size * (static_cast<double>(dx.num) / dx.den) *
                                      (static_cast<double>(par.den) / par.num));
    const FRect square = {
        static_cast<float>(y - h / 2.0),
        static_cast<float>(x - w / 2.0),
        static_cast<float>(y + h / 2.0),
        static_cast<float>(x + w / 2.0),
    };
    const PF_Pixel colour = {255, static_cast<uint8_t>(red & 0xFF),
                             static_cast<uint8_t>(green & 0xFF), static_cast<uint8_t>(blue & 0xFF)};
    r_fill_frect(in_data, &colour, &square, world);
}
