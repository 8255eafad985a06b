// The two per-pixel blend rules. All arithmetic is in 32-bit floats.
#include "varnu_ae_graphics_utils.h"

// Truncates toward zero into a byte. Out-of-range values (weights outside
// 0..1) saturate, since converting them to a byte directly is undefined.
static uint8_t truncToByte(float value) {
    if (!(value > 0.0f)) return 0;  // also NaN
    if (value >= 255.0f) return 255;
    return static_cast<uint8_t>(value);
}

void r_blend_pixel_both(const PF_Pixel* source, PF_Pixel* destination, float weight) {
    const float source_share = source->alpha * weight;
    const float destination_share = destination->alpha * (1.0f - weight);
    const float combined = source_share + destination_share;
    if (!(combined > 0.0f)) return;
    const float ks = source_share / combined;
    const float kd = destination_share / combined;
    destination->red = truncToByte(source->red * ks + destination->red * kd);
    destination->green = truncToByte(source->green * ks + destination->green * kd);
    destination->blue = truncToByte(source->blue * ks + destination->blue * kd);
    destination->alpha = truncToByte(source->alpha * weight + destination_share);
}

void r_blend_pixel_one(const PF_Pixel* source, PF_Pixel* destination, float weight) {
    destination->alpha = truncToByte(source->alpha + destination->alpha * weight);
    destination->red = truncToByte(source->red + destination->red * weight);
    destination->green = truncToByte(source->green + destination->green * weight);
    destination->blue = truncToByte(source->blue + destination->blue * weight);
}
