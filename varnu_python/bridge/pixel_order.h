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
// Reverses width pixels of each of height rows, rows rowbytes apart on each side.
typedef void (*ReversePixelRowsFunction)(const uint8_t* source, int32_t source_rowbytes,
                                         uint8_t* destination, int32_t destination_rowbytes,
                                         int32_t width, int32_t height);
// Reverses width pixels of each of height rows of pixels in place and leaves
// the reversed rows in copy too: one read for two reversed images.
typedef void (*ReversePixelRowsWithCopyFunction)(uint8_t* pixels, int32_t rowbytes, uint8_t* copy,
                                                 int32_t copy_rowbytes, int32_t width,
                                                 int32_t height);

// The portable routine: every processor runs it, and every other routine
// must give what it gives.
void reversePixelsPlain(const uint8_t* source, uint8_t* destination, size_t count);

// x86 processors have vector routines, chosen at run time by what the
// processor has; other processors build only the portable one.
#if defined(__x86_64__) || defined(__i386__)
#define VARNU_PIXEL_KERNELS_X86 1
void reversePixelsSsse3(const uint8_t* source, uint8_t* destination, size_t count);
void reversePixelsAvx2(const uint8_t* source, uint8_t* destination, size_t count);
// reversePixelRows for source and destination apart, with streaming stores
// that write past the cache: a frame too large to stay in the cache is not
// read into it only to be overwritten.
void reversePixelRowsAvx2Stream(const uint8_t* source, int32_t source_rowbytes,
                                uint8_t* destination, int32_t destination_rowbytes,
                                int32_t width, int32_t height);
// ReversePixelRowsWithCopyFunction with streaming stores into copy.
void reversePixelRowsWithCopyAvx2Stream(uint8_t* pixels, int32_t rowbytes, uint8_t* copy,
                                        int32_t copy_rowbytes, int32_t width, int32_t height);
#endif

// One set of kernels: what the processor must have and the routines.
typedef struct {
    const char* name;                      // the processor feature, or "plain"
    bool (*available)(void);               // whether this processor has it
    ReversePixelsFunction reverse;
    ReversePixelRowsFunction stream_rows;  // for large copies between buffers; null: none
    ReversePixelRowsWithCopyFunction stream_rows_with_copy;  // the same for two; null: none
} PixelKernels;

// Every set built here, fastest first; the last is the portable one.
extern const PixelKernels kPixelKernels[];
extern const size_t kPixelKernelCount;

// The set in use: the first this processor runs, or the portable one when
// the environment has VARNU_PORTABLE_KERNELS=1 (read once, at first use), so
// that the portable path can be tested on any machine.
const PixelKernels* chosenPixelKernels(void);

// The reversal the chosen set uses.
ReversePixelsFunction bestReversePixels(void);

// Reverses width pixels of each of height rows, rows rowbytes apart on each
// side. Bytes behind a row's last pixel are never touched. Nothing happens
// when width or height is 0 or less.
void reversePixelRows(const uint8_t* source, int32_t source_rowbytes, uint8_t* destination,
                      int32_t destination_rowbytes, int32_t width, int32_t height);

// Reverses width pixels of each of height rows of pixels in place and writes
// the reversed rows into copy as well (4-byte aligned, not overlapping).
// Bytes behind a row's last pixel are never touched on either side.
void reversePixelRowsWithCopy(uint8_t* pixels, int32_t rowbytes, uint8_t* copy,
                              int32_t copy_rowbytes, int32_t width, int32_t height);

// Reverses every pixel of the world in place.
void swizzleWorld(PF_LayerDef* world);

#endif  // VARNU_BRIDGE_PIXEL_ORDER_H
