// The output and the four layer parameters as cairo surfaces for one frame.
// Scripts draw on copies in cairo's byte order: the host's input and layer
// pixels are only read, and the output receives the drawing at the end.
#ifndef VARNU_BRIDGE_LAYER_SURFACES_H
#define VARNU_BRIDGE_LAYER_SURFACES_H

#include <cairo.h>

#include "pf_interface.h"
#include "varnu_ae_effect_framework.h"
#include "varnu_python_ids.h"

struct LayerSlot {
    cairo_surface_t* surface;  // null until made, and when cairo refused the world
    PF_ParamDef param;         // its layer world is the slot's world
    int32_t checked_out;       // 1: param goes back to the host at the end of the frame
};

struct FrameSurfaces {
    cairo_surface_t* output;  // null when cairo refused the output world
    // 1 while the output surface's buffer holds what the host wrote into it
    // (black + input, in the host's byte order): checkoutLayerSurfaces then
    // turns it into cairo's order, with the input's copy for a layer if one
    // stands for the input.
    int32_t output_in_host_order;
    LayerSlot slots[kLayerCount];
};

void clearFrameSurfaces(FrameSurfaces* surfaces);

// The output surface as opaque black, then the host's copy of the input
// onto it. The output world is written only when the surface cannot be had
// that way (then it holds black + input, and the surface a copy of it, or
// none when cairo refuses the world); otherwise finishFrameSurfaces writes
// it, and the surface stays in the host's order until settled.
void prepareOutputSurface(FrameSurfaces* surfaces, PF_InData* in_data, PF_LayerDef* input,
                          PF_LayerDef* output);

// The surface of a layer slot that stands for the input: made with the
// pass that turns the output surface into cairo's order when that holds
// the host's copy of exactly the input (the same width and height), else
// newSurfaceFromWorld(input).
cairo_surface_t* newInputLayerSurface(FrameSurfaces* surfaces, const PF_LayerDef* input);

// Turns the output surface into cairo's order if it is still in the host's.
void settleOutputSurface(FrameSurfaces* surfaces);

// Checks out layers 41 to 44; one with no layer, or whose checkout failed,
// stands for the input. Slots over the same pixels share one copy of them.
// Settles the output surface on its way.
void checkoutLayerSurfaces(FrameSurfaces* surfaces, varnu_ae_filter_context* context,
                           PF_LayerDef* input, PF_InData* in_data, PF_OutData* out_data);

// Reports surfaces that a script still holds, writes the drawing back into
// the output, gives up the bridge's references, checks the layers in and
// lets the pixel pool free what recent frames have not used.
void finishFrameSurfaces(FrameSurfaces* surfaces, PF_LayerDef* output, PF_InData* in_data);

#endif  // VARNU_BRIDGE_LAYER_SURFACES_H
