// Row addressing inside a world, by its own rowbytes. Internal to the raster
// routines; callers clip first, so no bounds are tested here.
#ifndef R_WORLD_ROWS_H
#define R_WORLD_ROWS_H

#include <stdint.h>

#include "pf_interface.h"

inline PF_Pixel* r_row(PF_LayerDef* world, int32_t y) {
    return reinterpret_cast<PF_Pixel*>(reinterpret_cast<uint8_t*>(world->data) +
                                       static_cast<intptr_t>(y) * world->rowbytes);
}

inline const PF_Pixel* r_row(const PF_LayerDef* world, int32_t y) {
    return reinterpret_cast<const PF_Pixel*>(reinterpret_cast<const uint8_t*>(world->data) +
                                             static_cast<intptr_t>(y) * world->rowbytes);
}

#endif  // R_WORLD_ROWS_H
