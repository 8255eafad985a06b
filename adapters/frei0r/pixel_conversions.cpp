#include "pixel_conversions.h"

namespace varnu::adapter {

void straight_rgba_to_world(const uint32_t* rgba, host::World& world) {
    const int32_t width = world.width();
    for (int32_t y = 0; y < world.height(); ++y)
        host::straight_rgba_to_pixels(rgba + size_t(y) * size_t(width), world.row(y), width);
}

void world_to_straight_rgba(const host::World& world, uint32_t* rgba) {
    const int32_t width = world.width();
    for (int32_t y = 0; y < world.height(); ++y)
        host::pixels_to_straight_rgba(world.row(y), rgba + size_t(y) * size_t(width), width);
}

}  // namespace varnu::adapter
