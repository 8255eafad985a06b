#include "png_file.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace varnu::render {

namespace {

// Straight value of a premultiplied channel, rounded as cairo's writer
// rounds; a channel above its alpha (not a valid premultiplied pixel) is
// written as 255 instead of wrapping around.
struct UnpremultiplyTable {
    std::array<std::array<uint8_t, 256>, 256> by_alpha{};
    UnpremultiplyTable() {
        for (unsigned a = 1; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c) {
                unsigned v = (c * 255 + a / 2) / a;
                by_alpha[a][c] = uint8_t(v > 255 ? 255 : v);
            }
    }
};

const UnpremultiplyTable& unpremultiply_table() {
    static const UnpremultiplyTable table;
    return table;
}

bool all_opaque(const host::World& world) {
    for (int32_t y = 0; y < world.height(); ++y) {
        const PF_Pixel* p = world.row(y);
        uint8_t alpha = 255;
        for (int32_t x = 0; x < world.width(); ++x) alpha &= p[x].alpha;
        if (alpha != 255) return false;
    }
    return true;
}

void to_rgb(const PF_Pixel* in, int32_t width, uint8_t* out) {
    for (int32_t x = 0; x < width; ++x, out += 3) {
        out[0] = in[x].red;
        out[1] = in[x].green;
        out[2] = in[x].blue;
    }
}

void to_straight_rgba(const PF_Pixel* in, int32_t width, uint8_t* out) {
    const auto& table = unpremultiply_table().by_alpha;
    for (int32_t x = 0; x < width; ++x, out += 4) {
        const PF_Pixel& p = in[x];
        const auto& t = table[p.alpha];  // alpha 0: the row of zeros
        out[0] = t[p.red];
        out[1] = t[p.green];
        out[2] = t[p.blue];
        out[3] = p.alpha;
    }
}

int filter_flags(PngFilter filter) {
    switch (filter) {
    case PngFilter::none: return PNG_FILTER_NONE;
    case PngFilter::sub: return PNG_FILTER_SUB;
    case PngFilter::up: return PNG_FILTER_UP;
    case PngFilter::average: return PNG_FILTER_AVG;
    case PngFilter::paeth: return PNG_FILTER_PAETH;
    case PngFilter::adaptive: return PNG_ALL_FILTERS;
    }
    return PNG_FILTER_UP;
}

// libpng reports errors by longjmp; the message is kept here and nothing
// with a destructor lives between setjmp and the jump.
struct ErrorSink {
    char message[256] = "";
    bool out_of_memory = false;
};

extern "C" void on_png_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void on_png_warning(png_structp, png_const_charp) {}

// The encoded bytes grow in a vector kept from frame to frame; running out
// of memory there becomes a libpng error, outside any C++ handler.
struct ByteSink {
    std::vector<uint8_t>* bytes;
};

extern "C" void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<ByteSink*>(png_get_io_ptr(png));
    bool no_memory = false;
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        no_memory = true;
    }
    if (no_memory) {
        static_cast<ErrorSink*>(png_get_error_ptr(png))->out_of_memory = true;
        png_error(png, "out of memory while encoding the PNG");
    }
}

extern "C" void flush_nothing(png_structp) {}

struct Encoding {
    ByteSink* sink;
    const host::World* world;
    const PngOptions* options;
    uint8_t* row;
    bool opaque;
};

// Returns false after a libpng error (the sink holds it).
bool encode(png_structp png, png_infop info, const Encoding& e) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, e.sink, append_bytes, flush_nothing);
    png_set_compression_level(png, e.options->compression);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter_flags(e.options->filter));
    // Larger zlib output blocks: fewer appends per frame.
    png_set_compression_buffer_size(png, 256 * 1024);
    const int32_t width = e.world->width();
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(e.world->height()), 8,
                 e.opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int32_t y = 0; y < e.world->height(); ++y) {
        const PF_Pixel* in = e.world->row(y);
        if (e.opaque) to_rgb(in, width, e.row);
        else to_straight_rgba(in, width, e.row);
        png_write_row(png, e.row);
    }
    png_write_end(png, info);
    return true;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void encode_png(const host::World& world, const PngOptions& options, PngScratch& scratch,
                std::vector<uint8_t>& png_bytes) {
    if (world.empty()) throw std::runtime_error("the frame is empty");
    if (options.compression < 0 || options.compression > 9)
        throw std::runtime_error("PNG compression " + std::to_string(options.compression) +
                                 " is outside 0 to 9");
    bool opaque = all_opaque(world);
    scratch.row.resize(size_t(world.width()) * (opaque ? 3 : 4));
    png_bytes.clear();
    ByteSink bytes{&png_bytes};

    ErrorSink sink;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw PngOutOfMemory();
    }
    bool encoded = encode(png, info, {&bytes, &world, &options, scratch.row.data(), opaque});
    png_destroy_write_struct(&png, &info);
    if (!encoded && (sink.out_of_memory || std::strstr(sink.message, "memory") != nullptr)) throw PngOutOfMemory();
    if (!encoded) throw std::runtime_error(sink.message);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error(std::strerror(errno));
    bool failed = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size();
    int error = errno;
    // A full disk shows at the latest when the last buffer is flushed.
    if (std::fclose(file.release()) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) throw std::runtime_error(std::strerror(error));
}

void write_png(const std::string& path, const host::World& world, const PngOptions& options,
               PngScratch& scratch) {
    encode_png(world, options, scratch, scratch.encoded);
    write_file(path, scratch.encoded);
}

}  // namespace varnu::render
