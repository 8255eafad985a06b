#include "bridge/layer_surfaces.h"

#include <string.h>

#include "bridge/pixel_buffers.h"
#include "pf_suites.h"
#include "varnu_ae_graphics_utils.h"

void clearFrameSurfaces(FrameSurfaces* surfaces) { memset(surfaces, 0, sizeof(*surfaces)); }

static const PF_Pixel kOpaqueBlack = {255, 0, 0, 0};

// The output world itself as black + input, and a surface copied from it.
static void prepareOutputThroughWorld(FrameSurfaces* surfaces, PF_InData* in_data,
                                      PF_LayerDef* input, PF_LayerDef* output) {
    PF_LRect whole = {0, 0, output->width, output->height};
    r_fill_rect(in_data, &kOpaqueBlack, &whole, output);
    in_data->utils->copy(in_data->effect_ref, input, output, nullptr, nullptr);
    surfaces->output = newSurfaceFromWorld(output);
}

static bool fillBlack(PF_InData* in_data, PF_LRect rect, PF_LayerDef* world) {
    if (rect.left >= rect.right || rect.top >= rect.bottom) return true;
    return in_data->utils->fill(in_data->effect_ref, &kOpaqueBlack, &rect, world) == PF_Err_NONE;
}

static int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }

// Black + input written by the host straight into the surface's buffer,
// which saves reading the output world back; whether the host did both.
// The copy replaces the pixels under the input's top-left rectangle, so
// only the strips right of and below it are filled: the buffer is out of
// the cache by now, and each pass over it costs.
static bool fillWithInput(PF_InData* in_data, PF_LayerDef* input, PF_LayerDef* world) {
    int32_t covered_width = smaller(world->width, input->width > 0 ? input->width : 0);
    int32_t covered_height = smaller(world->height, input->height > 0 ? input->height : 0);
    if (!fillBlack(in_data, PF_LRect{covered_width, 0, world->width, covered_height}, world) ||
        !fillBlack(in_data, PF_LRect{0, covered_height, world->width, world->height}, world))
        return false;
    return in_data->utils->copy(in_data->effect_ref, input, world, nullptr, nullptr) == PF_Err_NONE;
}

void prepareOutputSurface(FrameSurfaces* surfaces, PF_InData* in_data, PF_LayerDef* input,
                          PF_LayerDef* output) {
    PF_LayerDef buffer_world;
    cairo_surface_t* surface = newSurfaceForHostPixels(output, &buffer_world);
    if (surface != nullptr && fillWithInput(in_data, input, &buffer_world)) {
        surfaces->output = surface;
        surfaces->output_in_host_order = 1;
        return;
    }
    // No buffer, or a host that would not write into it: the output world
    // itself, as ever, so that it holds black + input whatever the script does.
    if (surface != nullptr) cairo_surface_destroy(surface);
    prepareOutputThroughWorld(surfaces, in_data, input, output);
}

cairo_surface_t* newInputLayerSurface(FrameSurfaces* surfaces, const PF_LayerDef* input) {
    if (surfaces->output_in_host_order == 1) {
        cairo_surface_t* surface = takeHostPixelsWithCopy(surfaces->output, input);
        if (surface != nullptr) {
            surfaces->output_in_host_order = 0;
            return surface;
        }
    }
    return newSurfaceFromWorld(input);
}

void settleOutputSurface(FrameSurfaces* surfaces) {
    if (surfaces->output_in_host_order != 1) return;
    takeHostPixels(surfaces->output);
    surfaces->output_in_host_order = 0;
}

static PF_LayerDef* slotWorld(LayerSlot* slot) { return &slot->param.u.ld.ld; }

static void checkoutLayerParam(LayerSlot* slot, int id, varnu_ae_filter_context* context,
                               PF_LayerDef* input, PF_InData* in_data) {
    PF_Err err = in_data->inter.checkout_param(
        in_data->effect_ref, context->global->param_index_by_id[id], in_data->current_time,
        in_data->time_step, in_data->time_scale, &slot->param);
    // Set even when the layer turns out empty, because the host has lent the definition either
    // way.
    if (err == PF_Err_NONE) slot->checked_out = 1;
    if (err != PF_Err_NONE || slotWorld(slot)->width == 0) {
        // No layer chosen (or none to be had): the slot stands for the input.
        // A checkout that succeeded is still given back, before its world is
        // replaced, so that the host gets back every definition it lent.
        if (slot->checked_out == 1) {
            in_data->inter.checkin_param(in_data->effect_ref, &slot->param);
        }
        *slotWorld(slot) = *input;
        // Without this reset finishFrameSurfaces would check the same parameter in a second time,
        // now with the input's world inside it.
        slot->checked_out = 0;
    }
}

// The surface of an earlier slot over the same host pixels, if any.
static cairo_surface_t* surfaceOverSamePixels(FrameSurfaces* surfaces, int slot_index) {
    // Slots standing for the input carry its data pointer. With layers 42 and 44 unset, slot 3
    // therefore finds the surface of slot 1.
    PF_Pixel* data = slotWorld(&surfaces->slots[slot_index])->data;
    for (int earlier = 0; earlier < slot_index; ++earlier) {
        LayerSlot* slot = &surfaces->slots[earlier];
        if (slot->surface != nullptr && slotWorld(slot)->data == data) return slot->surface;
    }
    return nullptr;
}

void checkoutLayerSurfaces(FrameSurfaces* surfaces, varnu_ae_filter_context* context,
                           PF_LayerDef* input, PF_InData* in_data, PF_OutData* out_data) {
    const void* stream_suite = nullptr;
    nr_ae_acquire_suite(in_data, out_data, kAEGPStreamSuite, kAEGPStreamSuiteVersion9,
                        "kAEGPStreamSuite", &stream_suite);
    for (int j = 0; j < kLayerCount; ++j) {
        LayerSlot* slot = &surfaces->slots[j];
        checkoutLayerParam(slot, kIdLayer0 + j, context, input, in_data);
        cairo_surface_t* same = surfaceOverSamePixels(surfaces, j);
        if (same != nullptr) {
            slot->surface = newSurfaceSharingPixels(same);
        } else if (slot->checked_out == 0) {  // the slot stands for the input
            slot->surface = newInputLayerSurface(surfaces, input);
        } else {
            slot->surface = newSurfaceFromWorld(slotWorld(slot));
        }
    }
    settleOutputSurface(surfaces);
    nr_ae_release_suite(in_data, out_data, kAEGPStreamSuite, kAEGPStreamSuiteVersion9,
                        "kAEGPStreamSuite");
}

void finishFrameSurfaces(FrameSurfaces* surfaces, PF_LayerDef* output, PF_InData* in_data) {
    if (surfaces->output != nullptr) {
        // Only the bridge's own reference should be left by now.
        unsigned int count = cairo_surface_get_reference_count(surfaces->output);
        if (count != 1) nr_ae_dprint("osurface reference count %d\n", (int)count);
        copySurfaceToWorld(surfaces->output, output);
        cairo_surface_destroy(surfaces->output);
        surfaces->output = nullptr;
    }
    for (int j = 0; j < kLayerCount; ++j) {
        LayerSlot* slot = &surfaces->slots[j];
        if (slot->surface != nullptr) {
            unsigned int count = cairo_surface_get_reference_count(slot->surface);
            if (count != 1) nr_ae_dprint("surface %d reference count %d\n", j, (int)count);
            cairo_surface_destroy(slot->surface);
            slot->surface = nullptr;
        }
        if (slot->checked_out == 1) {
            in_data->inter.checkin_param(in_data->effect_ref, &slot->param);
            slot->checked_out = 0;
        }
    }
    endPixelBufferFrame();
}
