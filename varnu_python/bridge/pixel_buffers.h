// Pixel memory for the cairo surfaces that scripts see. A surface never
// lies over the host's own pixels: it lies over a buffer whose life follows
// the surface's, so that nothing a script keeps past its frame can reach
// that frame's host memory. Buffers that no surface holds any more are kept
// and reused by later frames, for as long as recent frames use them.
#ifndef VARNU_BRIDGE_PIXEL_BUFFERS_H
#define VARNU_BRIDGE_PIXEL_BUFFERS_H

#include <cairo.h>
#include <stddef.h>
#include <stdint.h>

#include "pf_interface.h"

// An ARGB32 image surface of the world's width and height with its rowbytes
// as stride, over a fresh or reused buffer holding the world's pixels in
// cairo's byte order and zero in the bytes behind each row. Null when cairo
// refuses the world's geometry or no memory is left; the world is only read.
cairo_surface_t* newSurfaceFromWorld(const PF_LayerDef* world);

// A surface like newSurfaceFromWorld's whose pixels are left for the host
// to write: buffer_world is a world over the surface's own buffer (the
// world's width, height and rowbytes, nothing of the host's), which holds
// the host's byte order until takeHostPixels. Null (buffer_world untouched)
// when cairo refuses the world's geometry or no memory is left.
cairo_surface_t* newSurfaceForHostPixels(const PF_LayerDef* world, PF_LayerDef* buffer_world);

// Turns what the host wrote into the buffer world of newSurfaceForHostPixels
// into cairo's byte order in place and zeroes the bytes behind each row.
void takeHostPixels(cairo_surface_t* surface);

// takeHostPixels(surface) together with newSurfaceFromWorld(world), in one
// pass, for a world whose pixels the host copied over the whole buffer
// world (its width and height are the buffer's): the new surface is made
// from the buffer as it turns into cairo's order. Null, with nothing done,
// when world's width or height differ or no surface can be had.
cairo_surface_t* takeHostPixelsWithCopy(cairo_surface_t* surface, const PF_LayerDef* world);

// Another surface over the same pixels as surface (which one of the
// functions here made); the pixels stay until both are gone.
cairo_surface_t* newSurfaceSharingPixels(cairo_surface_t* surface);

// Writes the surface's pixels back into the world in the host's byte order.
// The world has the surface's size and stride.
void copySurfaceToWorld(cairo_surface_t* surface, PF_LayerDef* world);

// Frames, of any instance, after which the pool lets go of a buffer that
// none of them was handed.
enum { kPixelBufferIdleFrames = 8 };

// Called at the end of every frame, once its surfaces are gone: buffers
// the last kPixelBufferIdleFrames frames did not use leave the pool.
void endPixelBufferFrame(void);

typedef struct {
    size_t pooled;  // capacity of the buffers the pool keeps, idle or not
    size_t live;    // capacity of every buffer not yet freed, pooled or not
    size_t held;    // capacity of the buffers some surface holds
} PixelBufferBytes;

// For diagnostics and tests.
PixelBufferBytes pixelBufferBytes(void);

#endif  // VARNU_BRIDGE_PIXEL_BUFFERS_H
