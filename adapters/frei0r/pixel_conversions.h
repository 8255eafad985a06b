// Frames as frame-based hosts hand them over: packed rows of straight-alpha
// pixels, bytes red, green, blue, alpha. The stand-in host's worlds hold
// premultiplied alpha, bytes alpha, red, green, blue.
#pragma once

#include <cstdint>

#include "varnu_host/world.h"

namespace varnu::adapter {

// `rgba` holds world.width() x world.height() pixels. Opaque pixels are a
// rotation of their 32-bit word; others are premultiplied, rounded to nearest.
void straight_rgba_to_world(const uint32_t* rgba, host::World& world);
// The inverse; unpremultiplying rounds to nearest and clamps channels above
// their alpha (which premultiplied pixels should not have) to 255.
void world_to_straight_rgba(const host::World& world, uint32_t* rgba);

}  // namespace varnu::adapter
