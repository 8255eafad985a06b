// Host pixels are bytes alpha, red, green, blue; cairo's ARGB32 word lies in
// memory as blue, green, red, alpha. Reversing a pixel's four bytes turns one
// order into the other; twice restores it exactly.
#ifndef VARNU_BRIDGE_PIXEL_ORDER_H
#define VARNU_BRIDGE_PIXEL_ORDER_H

#include <stddef.h>
#include <stdint.h>

#include "pf_interface.h"

// Reverses the bytes of count pixels from source into destination. The two
// may be the same memory, but must not otherwise overlap.
typedef void (*ReversePixelsFunction)(const uint8_t* source, uint8_t* destination, size_t count);

void reversePixelsPlain(const uint8_t* source, uint8_t* destination, size_t count);
void reversePixelsSsse3(const uint8_t* source, uint8_t* destination, size_t count);
void reversePixelsAvx2(const uint8_t* source, uint8_t* destination, size_t count);

// The fastest routine this processor runs.
ReversePixelsFunction bestReversePixels();

// Reverses width pixels of each of height rows, rows rowbytes apart on each
// side. Bytes behind a row's last pixel are never touched. Nothing happens
// when width or height is 0 or less.
void reversePixelRows(const uint8_t* source, int32_t source_rowbytes, uint8_t* destination,
                      int32_t destination_rowbytes, int32_t width, int32_t height);

// reversePixelRows for source and destination apart, with streaming stores
// that write past the cache: a frame too large to stay in the cache is not
// read into it only to be overwritten. Needs AVX2; reversePixelRows uses it
// for large frames on processors that have it.
void reversePixelRowsAvx2Stream(const uint8_t* source, int32_t source_rowbytes,
                                uint8_t* destination, int32_t destination_rowbytes,
                                int32_t width, int32_t height);

// Reverses every pixel of the world in place.
void swizzleWorld(PF_LayerDef* world);

#endif  // VARNU_BRIDGE_PIXEL_ORDER_H
