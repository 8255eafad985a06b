// Solid fills of integer rectangles through the host, clipped to the world.
#include "varnu_ae_graphics_utils.h"

bool r_clip_rect_to_world(PF_LRect* rect, const PF_LayerDef* world) {
    if (rect->left < 0) rect->left = 0;
    if (rect->top < 0) rect->top = 0;
    if (rect->right > world->width) rect->right = world->width;
    if (rect->bottom > world->height) rect->bottom = world->height;
    return rect->left < rect->right && rect->top < rect->bottom;
}

void r_fill_rect(PF_InData* in_data, const PF_Pixel* colour, const PF_LRect* rect,
                 PF_LayerDef* world) {
    if (rect == nullptr) {
        in_data->utils->fill(in_data->effect_ref, colour, nullptr, world);
        return;
    }
    const bool inside = rect->left >= 0 && rect->top >= 0 && rect->right < world->width &&
                        rect->bottom < world->height;
    if (inside) {
        in_data->utils->fill(in_data->effect_ref, colour, rect, world);
        return;
    }
    PF_LRect clipped = *rect;
    if (!r_clip_rect_to_world(&clipped, world)) return;
    in_data->utils->fill(in_data->effect_ref, colour, &clipped, world);
}
