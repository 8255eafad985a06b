// Frames written as PNG files: 8 bits per channel, straight alpha (the
// world's premultiplied pixels are converted row by row), RGB without alpha
// when every pixel is opaque; the rows filtered here and deflated by zlib
// in pieces, as many at once as threads are asked, joined into one stream.
// Where the pieces are cut depends on the frame's size alone, so that the
// same pixels give the same bytes however many threads share them.
#pragma once

#include <varnu_host/world.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnu::render {

enum class PngFilter { none, sub, up, average, paeth, adaptive };

inline constexpr size_t kPngPieceBytes = size_t(2) << 20;

struct PngOptions {
    int compression = 1;  // zlib's level: 0 stores, 9 packs tightest
    // The render's default, measured with the levels (docs/performance.md).
    PngFilter filter = PngFilter::up;
    // The filtered bytes of a piece, rounded up to whole rows: a 1080p
    // frame makes three or four pieces, a 4K frame twelve to sixteen, so
    // that the encoders a budget of two 4K frames leaves idle have a share.
    size_t piece_bytes = kPngPieceBytes;
    // Threads that compress the pieces at once (the bytes are the same).
    int threads = 1;
};

// The rows of each piece for rows of `row_bytes` filtered bytes (their
// filter byte included).
int32_t png_piece_rows(size_t row_bytes, size_t piece_bytes);

// The encoded file kept between frames, so that its memory is reused.
struct PngScratch {
    std::vector<uint8_t> encoded;  // write_png's file before it is written
};

// The encoder ran out of memory (zlib's or the bytes' own).
class PngOutOfMemory : public std::runtime_error {
public:
    PngOutOfMemory() : std::runtime_error("out of memory while encoding the PNG") {}
};

// Encodes `world` into `png` (replacing what it held; its memory is reused).
// Throws std::runtime_error saying why (bad settings, out of memory).
void encode_png(const host::World& world, const PngOptions& options, std::vector<uint8_t>& png);
// Writes bytes to `path` (created or truncated). Throws std::runtime_error
// saying why when the file cannot be opened, written or closed; the caller
// names the file and removes what was left.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// Both at once.
void write_png(const std::string& path, const host::World& world, const PngOptions& options,
               PngScratch& scratch);

}  // namespace varnu::render
