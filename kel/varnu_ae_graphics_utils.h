// Pixel-level routines shared by effects built on the framework: clipped and
// fractional rectangle fills, pixel blends, and transfers between worlds.
//
// Worlds are 8-bit, bytes alpha, red, green, blue; pixel (x, y) lies at
// data + y * rowbytes + 4 * x. Integer rectangles are half-open. Every routine
// clips to the world it writes and never touches memory outside it.
#ifndef VARNU_AE_GRAPHICS_UTILS_H
#define VARNU_AE_GRAPHICS_UTILS_H

#include "pf_interface.h"

// A rectangle with fractional edges, in world pixels. Field order differs
// from PF_LRect on purpose: it is the order callers build it in.
typedef struct {
    float top;
    float left;
    float bottom;
    float right;
} FRect;

// ---- Fills and blends ----

// Fills rect (or the whole world when rect is null) through the host's fill.
// A rectangle inside the world goes to the host unchanged, even when empty;
// one reaching outside is clipped on a copy, and if nothing is left the host
// is not called. The caller's rectangle is never modified.
void r_fill_rect(PF_InData* in_data, const PF_Pixel* colour, const PF_LRect* rect,
                 PF_LayerDef* world);

// Clamps rect in place to the world's bounds; the result may be empty or
// inverted. True when something is left.
bool r_clip_rect_to_world(PF_LRect* rect, const PF_LayerDef* world);

// Mixes source into destination by weight, each side counted by the alpha it
// brings. A combined alpha that is not positive leaves destination unchanged.
// Weights outside 0..1 are allowed: each channel saturates to 0..255.
void r_blend_pixel_both(const PF_Pixel* source, PF_Pixel* destination, float weight);

// Each channel of destination becomes source + destination * weight,
// truncated. Sums outside 0..255 saturate rather than wrap.
void r_blend_pixel_one(const PF_Pixel* source, PF_Pixel* destination, float weight);

// Fills the whole pixels inside rect through the host; in high quality the
// partly covered pixels along its edges are blended in by their coverage
// (coverages below 0.02 are dropped). Edge pixels are written directly.
// A rectangle with a NaN edge draws nothing.
void r_fill_frect(PF_InData* in_data, const PF_Pixel* colour, const FRect* rect,
                  PF_LayerDef* world);

// An opaque square marker of side size full-resolution pixels centred on
// (x, y) in world pixels; the colour is the low 8 bits of red, green, blue.
void drawPip(PF_InData* in_data, PF_LayerDef* world, double x, double y, double size,
             int red, int green, int blue);

// ---- Layer transfers ----

// Mean of red, green and blue over rect clipped to the world, 0 to 255.
// A null world, a world without data or an empty rectangle gives 0.
int r_average_rect(const PF_LayerDef* world, const PF_LRect* rect);

// destination = tint * source / 255, channel by channel (alpha included).
// Returns -1 and writes nothing when the sizes differ, else 0. Source and
// destination may be the same world.
int r_tintedCopyLayer(const PF_LayerDef* source, PF_LayerDef* destination, const PF_Pixel* tint);

// Composites src_rect of source at (dest_x, dest_y) through the host's
// composite_rect, clipped to the destination's bounds first. Returns the
// host's error code, or 0 without calling it when nothing is left.
PF_Err r_composite_rect(PF_InData* in_data, const PF_LRect* src_rect, int32_t opacity,
                        PF_LayerDef* source, int32_t dest_x, int32_t dest_y, int32_t field,
                        int32_t xfer_mode, PF_LayerDef* destination);

// Over rect clipped to destination: colour's red, green and blue, with alpha
// = source alpha at the same (x, y) * colour alpha / 255. The caller gives a
// source that covers the clipped rectangle.
void fill_preserving_alpha(const PF_Pixel* colour, const PF_LRect* rect,
                           const PF_LayerDef* source, PF_LayerDef* destination);

// Zeroes the sampling block and points it at world.
void setUpPFSampPB(PF_SampPB* block, PF_LayerDef* world);

// Fills destination rectangle (left, top, right, bottom) by sampling source
// through the host across the quad v[0..3] (v[0] to the top-left corner,
// then clockwise). v must hold at least four vertices. Vertices 0 and 1 are
// used as the running side edges and are left advanced to (about) the former
// vertices 3 and 2; a caller that needs the quad again keeps a copy. A quad
// with a corner that is NaN or beyond float range draws nothing and leaves v
// as it was.
void drawQuadToRect(PF_InData* in_data, PF_LayerDef* source, PF_LayerDef* destination,
                    PF_PathVertex* v, int left, int top, int right, int bottom);

#endif  // VARNU_AE_GRAPHICS_UTILS_H
