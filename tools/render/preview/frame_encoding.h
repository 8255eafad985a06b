// A rendered frame as the page receives it: raw straight-alpha RGBA bytes
// (what a canvas ImageData holds), or a PNG at a fast compression level.
#pragma once

#include <varnu_host/world.h>

#include <string>

namespace varnu::render::preview {

// width * height * 4 bytes, rows top to bottom, no padding.
std::string encode_rgba(const host::World& frame);

// A complete PNG file (8-bit RGBA), deflated at `level` (0 to 9).
std::string encode_png(const host::World& frame, int level = 1);

}  // namespace varnu::render::preview
