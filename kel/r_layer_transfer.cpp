// Routines that measure or move pixels between whole worlds: the mean
// brightness of a rectangle, tinted copies, clipped host composites and
// fills that take their alpha from another world.
#include "r_world_rows.h"
#include "varnu_ae_graphics_utils.h"

int r_average_rect(const PF_LayerDef* world, const PF_LRect* rect) {
    if (world == nullptr || world->data == nullptr) return 0;
    PF_LRect clip = *rect;
    if (!r_clip_rect_to_world(&clip, world)) return 0;
    int64_t sum = 0;
    for (int32_t y = clip.top; y < clip.bottom; ++y) {
        const PF_Pixel* row = r_row(world, y);
        for (int32_t x = clip.left; x < clip.right; ++x) sum += row[x].red + row[x].green + row[x].blue;
    }
    const int64_t count = static_cast<int64_t>(clip.right - clip.left) * (clip.bottom - clip.top);
    return static_cast<int>(sum / (3 * count));
}

// Scales a channel by tint / 255, truncating: tint 128 on value 200 is 25600 / 255, so 100. A tint
// of 255 leaves the value as it was.
static uint8_t tintChannel(uint8_t tint, uint8_t value) {
    return static_cast<uint8_t>(static_cast<double>(tint * value) / 255.0);
}

int r_tintedCopyLayer(const PF_LayerDef* source, PF_LayerDef* destination, const PF_Pixel* tint) {
    // Sizes must match exactly, and a mismatch returns before any pixel is written. Row strides
    // may differ, since r_row uses each world's own rowbytes.
    if (source->width != destination->width || source->height != destination->height) return -1;
    for (int32_t y = 0; y < source->height; ++y) {
        const PF_Pixel* in = r_row(source, y);
        PF_Pixel* out = r_row(destination, y);
        for (int32_t x = 0; x < source->width; ++x) {
            const PF_Pixel pixel = in[x];  // source and destination may be one world
            out[x].alpha = tintChannel(tint->alpha, pixel.alpha);
            out[x].red = tintChannel(tint->red, pixel.red);
            out[x].green = tintChannel(tint->green, pixel.green);
            out[x].blue = tintChannel(tint->blue, pixel.blue);
        }
    }
    return 0;
}

PF_Err r_composite_rect(PF_InData* in_data, const PF_LRect* src_rect, int32_t opacity,
                        PF_LayerDef* source, int32_t dest_x, int32_t dest_y, int32_t field,
                        int32_t xfer_mode, PF_LayerDef* destination) {
    // Worked in 64 bits: offsets far outside the destination must not overflow.
    int64_t left = src_rect->left, top = src_rect->top;
    int64_t right = src_rect->right, bottom = src_rect->bottom;
    int64_t x = dest_x, y = dest_y;
    // A negative offset drops the columns that would land before the destination: dest_x of -10
    // with source columns 0 to 50 leaves 10 to 50, placed at 0.
    if (x < 0) {
        left -= x;
        x = 0;
    }
    if (y < 0) {
        top -= y;
        y = 0;
    }
    // Uses the left and x already trimmed above, so this must come second. With 50 columns placed
    // at 80 in a destination 100 wide, the overhang is 30 and right moves in by 30.
    const int64_t over_x = (right - left) + x - destination->width;
    if (over_x > 0) right -= over_x;
    const int64_t over_y = (bottom - top) + y - destination->height;
    if (over_y > 0) bottom -= over_y;
    if (right <= left || bottom <= top) return PF_Err_NONE;

    // Non-empty, so every value lies between the caller's int32 values.
    PF_LRect clipped = {static_cast<int32_t>(left), static_cast<int32_t>(top),
                        static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
    return in_data->utils->composite_rect(in_data->effect_ref, &clipped, opacity, source,
                                          static_cast<int32_t>(x), static_cast<int32_t>(y), field,
                                          xfer_mode, destination);
}

void fill_preserving_alpha(const PF_Pixel* colour, const PF_LRect* rect,
                           const PF_LayerDef* source, PF_LayerDef* destination) {
    PF_LRect clip = *rect;
    if (!r_clip_rect_to_world(&clip, destination)) return;
    const float colour_alpha = colour->alpha;
    for (int32_t y = clip.top; y < clip.bottom; ++y) {
        const PF_Pixel* in = r_row(source, y);
        PF_Pixel* out = r_row(destination, y);
        for (int32_t x = clip.left; x < clip.right; ++x) {
            const float alpha = static_cast<float>(in[x].alpha) * colour_alpha / 255.0f;
            out[x] = {static_cast<uint8_t>(alpha), colour->red, colour->green, colour->blue};
        }
    }
}
