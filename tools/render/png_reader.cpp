#include "png_reader.h"

#include "png_direct_reader.h"

#include <png.h>
#include <sys/resource.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace varnu::render {

namespace {

struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    char reason[512] = "";
    char warning[240] = "";  // libpng warns of the detail, then errs in general terms

    // False, with the reason, for a size that is not taken; the process's
    // own address-space limit is said first, being the nearer one.
    bool size_checked(uint32_t width, uint32_t height) {
        uint64_t bytes = uint64_t(width) * height * 4;
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes >= limit.rlim_cur) {
            std::snprintf(reason, sizeof reason, "the image is %u x %u (%llu MiB), more than the process may allocate",
                          unsigned(width), unsigned(height), (unsigned long long)(bytes >> 20));
            return false;
        }
        std::string problem = image_size_problem(width, height);
        std::snprintf(reason, sizeof reason, "%s", problem.c_str());
        return problem.empty();
    }

    ~Decoder() {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

// libpng reports through these; the error one leaves by longjmp, past no
// C++ object that needs destroying (everything lives in the Decoder).
extern "C" void on_error(png_structp png, png_const_charp message) {
    auto* d = static_cast<Decoder*>(png_get_error_ptr(png));
    if (d->warning[0]) std::snprintf(d->reason, sizeof d->reason, "%s (%s)", message, d->warning);
    else std::snprintf(d->reason, sizeof d->reason, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void on_warning(png_structp png, png_const_charp message) {
    auto* d = static_cast<Decoder*>(png_get_error_ptr(png));
    if (!d->warning[0]) std::snprintf(d->warning, sizeof d->warning, "%s", message);
}

extern "C" void read_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* d = static_cast<Decoder*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, d->file) != length)
        png_error(png, std::ferror(d->file) ? "read error" : "the file ends before the image does");
}

std::string mib(uint64_t pixels) { return std::to_string((pixels * 4) >> 20) + " MiB"; }

}  // namespace

std::string image_size_problem(uint32_t width, uint32_t height) {
    std::string size = "the image is " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    uint64_t pixels = uint64_t(width) * height;
    if (width > uint32_t(kMaxImageSide) || height > uint32_t(kMaxImageSide))
        return size + ", more than the " + std::to_string(kMaxImageSide) + " a side may have";
    if (pixels > kMaxImagePixels)
        return size + " (" + mib(pixels) + "), more than the " + std::to_string(kMaxImagePixels) + " (" +
               mib(kMaxImagePixels) + ") an image may have";
    return "";
}

namespace {

// The two stages that call libpng, each under its own setjmp. They hold no
// object with a destructor, so that a longjmp out of libpng skips none.
bool read_header(Decoder* d) {
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_set_read_fn(d->png, d, read_bytes);
    png_set_sig_bytes(d->png, 8);
    // The size is checked here, with a reason that says what is taken, as
    // soon as the header is read; libpng's own limit only keeps its
    // arithmetic in range.
    png_set_user_limits(d->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Every chunk's CRC is still checked, which finds a damaged file; the
    // stream's own checksum over the inflated bytes costs a pass of its own.
    png_set_option(d->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(d->png, d->info);
    uint32_t width = png_get_image_width(d->png, d->info), height = png_get_image_height(d->png, d->info);
    if (!d->size_checked(width, height)) return false;
    int colour = png_get_color_type(d->png, d->info), depth = png_get_bit_depth(d->png, d->info);
    // Everything to 8-bit RGBA, as cairo's reader does: no gamma.
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d->png);
    if (png_get_valid(d->png, d->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d->png);
    if (depth == 16) png_set_strip_16(d->png);
    if (depth < 8) png_set_packing(d->png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d->png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d->png);
    png_set_filler(d->png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(d->png);
    png_read_update_info(d->png, d->info);
    return true;
}

bool read_pixels(Decoder* d, png_bytep* rows) {
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_read_image(d->png, rows);
    png_read_end(d->png, nullptr);
    return true;
}

}  // namespace

void read_png_into(const std::string& path, host::World& world) {
    if (!read_png_directly(path, world)) read_png_with_libpng(path, world);
}

void read_png_with_libpng(const std::string& path, host::World& world) {
    Decoder d;
    d.file = std::fopen(path.c_str(), "rbe");
    if (!d.file) throw PngReadError(std::strerror(errno));
    png_byte signature[8];
    if (std::fread(signature, 1, 8, d.file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        throw PngReadError("not a PNG file (it does not start with the PNG signature)");
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, on_error, on_warning);
    if (d.png) d.info = png_create_info_struct(d.png);
    if (!d.png || !d.info) throw PngReadError("out of memory while starting the decoder");
    if (!read_header(&d)) throw PngReadError(d.reason);
    uint32_t width = png_get_image_width(d.png, d.info), height = png_get_image_height(d.png, d.info);
    std::vector<png_bytep> rows;
    try {
        if (world.width() != int32_t(width) || world.height() != int32_t(height))
            world = host::World(int32_t(width), int32_t(height));
        rows.resize(height);
    } catch (const std::bad_alloc&) {
        throw PngReadError("the image is " + std::to_string(width) + " x " + std::to_string(height) + " (" +
                           std::to_string((uint64_t(width) * height * 4) >> 20) + " MiB), more than can be allocated");
    }
    for (uint32_t y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(world.row(int32_t(y)));
    if (!read_pixels(&d, rows.data())) throw PngReadError(d.reason);
    // RGBA straight, in place, to the host's alpha, red, green, blue
    // premultiplied, rounded as cairo's own reader rounds.
    for (uint32_t y = 0; y < height; ++y) {
        PF_Pixel* row = world.row(int32_t(y));
        host::straight_rgba_to_pixels(reinterpret_cast<const uint32_t*>(row), row, int32_t(width));
    }
}

host::World read_png(const std::string& path) {
    host::World world;
    read_png_into(path, world);
    return world;
}

}  // namespace varnu::render
