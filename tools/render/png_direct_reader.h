// The common input frame, 8-bit RGB or RGBA and not interlaced, decoded
// without libpng: the file read whole, every chunk's CRC checked, the image
// stream inflated at once with libdeflate (several times faster than zlib
// on the long runs of rendered frames) and unfiltered a row at a time into
// the world. An RGB frame is inflated into the end of the world itself, so
// that decoding holds no frame-sized buffer of its own.
#pragma once

#include <varnu_host/world.h>

#include <string>

namespace varnu::render {

// True when the file was decoded into `world` (resized to the image as
// read_png_into does), exactly as libpng decodes it. False for anything it
// does not take, damaged or unreadable files included: libpng reads those
// as ever and gives its own reason for what it refuses. The world's pixels
// are undefined after false.
bool read_png_directly(const std::string& path, host::World& world);

}  // namespace varnu::render
