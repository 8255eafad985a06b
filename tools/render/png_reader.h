// Input images: PNG files decoded with libpng, so that a damaged file is
// reported with the decoder's own reason ("IHDR: CRC error", "Not enough
// image data") and an image too large to hold is refused before its pixels
// are allocated; whole 8-bit RGB and RGBA files go the faster way of
// png_direct_reader.h, to the same pixels.
#pragma once

#include <varnu_host/world.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace varnu::render {

// Why a file could not be read; the message names no file (the caller does).
class PngReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Neither side may pass what cairo can make a surface of, and no image may
// hold more pixels than a 16384 x 16384 frame (1 GiB in memory): a header
// claiming more is refused as it is read, before its pixels are allocated.
constexpr int kMaxImageSide = 32767;
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;

// Why an image of that size is refused ("the image is 100000 x 100000
// pixels, more than the 32767 a side may have"); empty when it is taken.
std::string image_size_problem(uint32_t width, uint32_t height);

// The image in the host's byte order, premultiplied as cairo would.
// Throws PngReadError.
host::World read_png(const std::string& path);
// The same into a kept world, whose memory is reused when the size matches
// (a sequence's frames), so that no frame maps fresh pages. On a throw the
// world's pixels are undefined.
void read_png_into(const std::string& path, host::World& world);
// read_png_into through libpng alone, whatever the file: the reference that
// the direct reader is held to.
void read_png_with_libpng(const std::string& path, host::World& world);

}  // namespace varnu::render
