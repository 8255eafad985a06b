// The routines behind straight_rgba_to_pixels() and
// pixels_to_straight_rgba(), one set per processor feature, so that tests
// and benchmarks can hold each against the portable one.
#ifndef VARNU_HOST_PIXEL_ROW_KERNELS_H
#define VARNU_HOST_PIXEL_ROW_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "pf_interface.h"

namespace varnu::host {

struct PixelRowKernels {
    const char* name;       // the processor feature, or "plain"
    bool (*available)();    // whether this processor has it
    // As straight_rgba_to_pixels(): `rgba` may be `pixels` itself.
    void (*straight_to_pixels)(const uint32_t* rgba, PF_Pixel* pixels, int32_t count);
    // As pixels_to_straight_rgba().
    void (*pixels_to_straight)(const PF_Pixel* pixels, uint32_t* rgba, int32_t count);
};

// Every set built here, fastest first; the last is the portable one, which
// every other must match byte for byte.
extern const PixelRowKernels kPixelRowKernels[];
extern const std::size_t kPixelRowKernelCount;

// The set in use: the first this processor runs, or the portable one when
// portable_kernels_forced().
const PixelRowKernels& chosen_pixel_row_kernels();

}  // namespace varnu::host

#endif
