// The two per-pixel blend rules. All arithmetic is in 32-bit floats.
#include "varnu_ae_graphics_utils.h"
#include "varnu_conversions.h"

// Channels are truncated toward zero into bytes; weights outside 0..1
// saturate (truncToByte).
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
