#include "varnu_host/world.h"

#include <cairo.h>
#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "varnu_host/errors.h"

namespace varnu::host {

namespace {

// Runs before any memory is taken, so a bad size or stride surfaces as HostError. A rowbytes of 0
// asks for unpadded rows: width 100 gives 400.
int32_t checked_rowbytes(int32_t width, int32_t height, int32_t rowbytes) {
    if (width < 0 || height < 0) {
        throw HostError("world: size " + std::to_string(width) + " x " + std::to_string(height) +
                        " is negative");
    }
    if (rowbytes == 0) return 4 * width;
    // A multiple of 4 makes each row start a whole number of pixels after the one before it.
    if (rowbytes < 4 * width || rowbytes % 4 != 0) {
        throw HostError("world: rowbytes " + std::to_string(rowbytes) + " for width " +
                        std::to_string(width) + " must be a multiple of 4 and at least " +
                        std::to_string(4 * width));
    }
    return rowbytes;
}

uint8_t div255(uint32_t v) { return static_cast<uint8_t>((v + 127) / 255); }

// Size after a downsample factor num/den: rounded up so that no edge is lost.
int32_t scaled_size(int32_t size, PF_RationalScale f) {
    // Adding den - 1 before dividing rounds up: 5 pixels at 1/2 give (5 + 1) / 2 = 3. The product
    // is formed in 64 bits.
    return static_cast<int32_t>((int64_t(size) * f.num + f.den - 1) / f.den);
}

// First source index covered by destination index d at factor num/den.
int64_t source_start(int64_t d, PF_RationalScale f) { return d * f.den / f.num; }

// Lets a surface be released on each way out, including the throws in load_png and save_png.
struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

}  // namespace

namespace {

constexpr std::size_t kPixelAlignment = 4096;
// From this size on a world gets a mapping of its own. AddressSanitizer
// cannot guard mapped memory, so sanitized builds keep every world in the
// heap, where reads past a world or after its release are reported.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMappedBytes = SIZE_MAX;
#else
constexpr std::size_t kMappedBytes = 128 * 1024;
#endif
// From this size on a fill streams past the cache: more than a core's
// second-level cache holds on common processors.
constexpr std::size_t kStreamedFillBytes = 512 * 1024;

}  // namespace

// Fresh anonymous mappings read as zero while heap blocks do not, so callers must not count on
// cleared memory.
void* allocate_pixel_memory(std::size_t bytes) {
    if (bytes >= kMappedBytes) {
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap signals failure with MAP_FAILED, not null. Throwing bad_alloc makes both branches
        // fail in the same way.
        if (memory == MAP_FAILED) throw std::bad_alloc();
        return memory;
    }
    return ::operator new(bytes, std::align_val_t(kPixelAlignment));
}

void free_pixel_memory(void* memory, std::size_t bytes) noexcept {
    if (memory == nullptr) return;
    // The size alone decides how the block is released, so bytes must be the count given to
    // allocate_pixel_memory. A different count could send mapped memory to operator delete or
    // unmap the wrong length.
    if (bytes >= kMappedBytes) {
        munmap(memory, bytes);
    } else {
        ::operator delete(memory, std::align_val_t(kPixelAlignment));
    }
}

void fill_pixel_memory(void* memory, std::size_t bytes, uint8_t byte) {
    if (bytes == 0) return;  // an empty world has no memory at all
    auto* at = static_cast<uint8_t*>(memory);
#ifdef __SSE2__
    // A frame-sized fill bypasses the cache: the plug-in overwrites the
    // output with streaming stores of its own, and lines this fill left in
    // the cache would first have to be read for ownership and then evicted
    // (in ffmpeg at 1080p about 1 ms a frame, against 0.45 for the fill).
    if (bytes >= kStreamedFillBytes) {
        std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(at) % 16) % 16;
        std::memset(at, byte, head);
        const __m128i value = _mm_set1_epi8(static_cast<char>(byte));
        std::size_t x = head;
        for (; x + 16 <= bytes; x += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(at + x), value);
        _mm_sfence();  // ordered before whatever reads the memory next, on any thread
        std::memset(at + x, byte, bytes - x);
        return;
    }
#endif
    std::memset(at, byte, bytes);
}

PF_Pixel premultiply(PF_Pixel p) {
    return {p.alpha, div255(uint32_t(p.red) * p.alpha), div255(uint32_t(p.green) * p.alpha),
            div255(uint32_t(p.blue) * p.alpha)};
}

PF_Pixel unpremultiply(PF_Pixel p) {
    // Avoids a division by zero; a fully transparent premultiplied pixel has no colour to recover.
    if (p.alpha == 0) return {0, 0, 0, 0};
    auto channel = [&](uint8_t c) {
        // Adding half of alpha rounds to nearest. Red 200 at alpha 128 premultiplies to 100 and
        // comes back as (25500 + 64) / 128 = 199, so a round trip can lose a step.
        uint32_t v = (uint32_t(c) * 255 + p.alpha / 2) / p.alpha;
        // A colour larger than its alpha would exceed 255: 200 at alpha 100 gives 510 and is
        // capped.
        return static_cast<uint8_t>(std::min<uint32_t>(v, 255));
    };
    return {p.alpha, channel(p.red), channel(p.green), channel(p.blue)};
}

World::World() { point_def_at_bytes(); }

World::World(int32_t width, int32_t height, int32_t rowbytes) {
    int32_t rb = checked_rowbytes(width, height, rowbytes);
    // Pixels and padding start as zero, which is transparent black. The cast makes the product a
    // size_t before it can overflow 32 bits.
    bytes_.assign(static_cast<size_t>(rb) * height, 0);
    def_.width = width;
    def_.height = height;
    def_.rowbytes = rb;
    point_def_at_bytes();
}

World::World(int32_t width, int32_t height, PF_Pixel fill_color, int32_t rowbytes)
    : World(width, height, rowbytes) {
    // Reaches the visible pixels; the padding stays zero from the delegated constructor.
    fill(fill_color);
}

// The copied def_ still refers to the other world's bytes until point_def_at_bytes corrects it.
World::World(const World& other) : bytes_(other.bytes_), def_(other.def_) { point_def_at_bytes(); }

World& World::operator=(const World& other) {
    // Self-assignment is skipped, as there is nothing to copy and def_ is already right.
    if (this != &other) {
        bytes_ = other.bytes_;
        def_ = other.def_;
        point_def_at_bytes();
    }
    return *this;
}

World::World(World&& other) noexcept : bytes_(std::move(other.bytes_)), def_(other.def_) {
    point_def_at_bytes();
    // The source becomes a 0 x 0 world with null data. Otherwise its def_ would go on describing
    // pixels that now belong to this object.
    other.bytes_.clear();
    other.def_ = {};
    other.point_def_at_bytes();
}

World& World::operator=(World&& other) noexcept {
    if (this != &other) {
        // The old pixels of this world are given up here, so row pointers taken from it earlier
        // are no longer valid.
        bytes_ = std::move(other.bytes_);
        def_ = other.def_;
        point_def_at_bytes();
        other.bytes_.clear();
        other.def_ = {};
        other.point_def_at_bytes();
    }
    return *this;
}

// Must run after any change to bytes_ or to the size in def_. It also stores the address of this
// World, which is why a move needs it even when the pixel memory stays where it was. The extent
// hint is reset to the full area.
void World::point_def_at_bytes() {
    def_.data = bytes_.empty() ? nullptr : reinterpret_cast<PF_Pixel*>(bytes_.data());
    def_.platform_ref = this;
    def_.extent_hint = {0, 0, def_.width, def_.height};
}

PF_Pixel* World::row(int32_t y) {
    if (y < 0 || y >= def_.height) throw std::out_of_range("world row " + std::to_string(y));
    // The offset is in bytes because of padding: with width 10 and rowbytes 48, row 2 starts at
    // byte 96.
    return reinterpret_cast<PF_Pixel*>(bytes_.data() + static_cast<size_t>(y) * def_.rowbytes);
}

const PF_Pixel* World::row(int32_t y) const { return const_cast<World*>(this)->row(y); }

PF_Pixel& World::at(int32_t x, int32_t y) {
    if (x < 0 || x >= def_.width || y < 0 || y >= def_.height) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") outside " + std::to_string(def_.width) + " x " +
                                std::to_string(def_.height));
    }
    return row(y)[x];
}

const PF_Pixel& World::at(int32_t x, int32_t y) const { return const_cast<World*>(this)->at(x, y); }

void World::fill(PF_Pixel color) {
    // Goes row by row so that padding keeps its content.
    for (int32_t y = 0; y < def_.height; ++y) std::fill_n(row(y), def_.width, color);
}

std::string World::difference(const World& other) const {
    // Sizes are compared first, so the loops below can use one set of bounds for both worlds.
    if (width() != other.width() || height() != other.height()) {
        return "size " + std::to_string(width()) + " x " + std::to_string(height()) + " vs " +
               std::to_string(other.width()) + " x " + std::to_string(other.height());
    }
    for (int32_t y = 0; y < height(); ++y) {
        const PF_Pixel* a = row(y);
        const PF_Pixel* b = other.row(y);
        for (int32_t x = 0; x < width(); ++x) {
            // Compares all four channels exactly and stops at the first difference in row order.
            // Padding and stride play no part.
            if (std::memcmp(&a[x], &b[x], sizeof(PF_Pixel)) != 0) {
                auto show = [](PF_Pixel p) {
                    return "argb(" + std::to_string(p.alpha) + ", " + std::to_string(p.red) + ", " +
                           std::to_string(p.green) + ", " + std::to_string(p.blue) + ")";
                };
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                       show(a[x]) + " vs " + show(b[x]);
            }
        }
    }
    return "";
}

bool World::operator==(const World& other) const { return difference(other).empty(); }

int World::max_channel_difference(const World& other) const {
    // Worlds of different size report 255, the largest difference a channel can have, so a
    // tolerance below that rejects them.
    if (width() != other.width() || height() != other.height()) return 255;
    int worst = 0;
    for (int32_t y = 0; y < height(); ++y) {
        const uint8_t* a = reinterpret_cast<const uint8_t*>(row(y));
        const uint8_t* b = reinterpret_cast<const uint8_t*>(other.row(y));
        // Alpha counts like the colours. The bytes are promoted to int before subtracting, so 3 -
        // 5 gives -2 and not a wrapped value.
        for (int32_t i = 0; i < 4 * width(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return worst;
}

World World::load_png(const std::string& path) {
    SurfacePtr surface(cairo_image_surface_create_from_png(path.c_str()));
    // cairo returns a surface object even when loading fails, so the status has to be read before
    // anything else is asked of it.
    cairo_status_t status = cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        const char* why = status == CAIRO_STATUS_FILE_NOT_FOUND ? "file not found"
                          : status == CAIRO_STATUS_READ_ERROR   ? "not a readable PNG"
                                                                : cairo_status_to_string(status);
        throw ImageError("cannot load PNG " + path + ": " + why);
    }
    // cairo hands back premultiplied native-endian words; keep premultiplication,
    // reorder to alpha, red, green, blue bytes.
    cairo_surface_t* argb = surface.get();
    // Declared outside the block because argb may point at this surface until the pixels have been
    // copied.
    SurfacePtr converted;
    // A PNG without alpha can arrive in another format, such as RGB24, whose top byte is not a
    // usable alpha. Painting it onto an ARGB32 surface gives all files one layout.
    if (cairo_image_surface_get_format(argb) != CAIRO_FORMAT_ARGB32) {
        int w = cairo_image_surface_get_width(argb);
        int h = cairo_image_surface_get_height(argb);
        converted.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        cairo_t* cr = cairo_create(converted.get());
        cairo_set_source_surface(cr, argb, 0, 0);
        // SOURCE replaces the target pixels instead of blending, so alpha and colour carry over as
        // they are.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        argb = converted.get();
    }
    // Pending drawing must be finished before the surface memory is read directly.
    cairo_surface_flush(argb);
    int32_t w = cairo_image_surface_get_width(argb);
    int32_t h = cairo_image_surface_get_height(argb);
    int stride = cairo_image_surface_get_stride(argb);
    const uint8_t* src = cairo_image_surface_get_data(argb);
    World world(w, h);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* words = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * stride);
        PF_Pixel* out = world.row(y);
        for (int32_t x = 0; x < w; ++x) {
            uint32_t v = words[x];
            // Shifting the word works for either byte order: 0x80402010 gives alpha 0x80, red
            // 0x40, green 0x20 and blue 0x10.
            out[x] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        }
    }
    return world;
}

void World::save_png(const std::string& path) const {
    if (empty()) throw ImageError("cannot save PNG " + path + ": the world is empty");
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width(), height()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        throw ImageError("cannot save PNG " + path + ": no memory for the image");
    }
    cairo_surface_flush(surface.get());
    uint8_t* dst = cairo_image_surface_get_data(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    for (int32_t y = 0; y < height(); ++y) {
        uint32_t* words = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * stride);
        const PF_Pixel* in = row(y);
        for (int32_t x = 0; x < width(); ++x) {
            const PF_Pixel& p = in[x];
            // The casts come before the shifts because an alpha of 128 or more, promoted to int,
            // would run into the sign bit at << 24.
            words[x] = uint32_t(p.alpha) << 24 | uint32_t(p.red) << 16 | uint32_t(p.green) << 8 | p.blue;
        }
    }
    // cairo has to be told that its memory was changed behind its back, or it may use stale
    // content when writing.
    cairo_surface_mark_dirty(surface.get());
    // cairo's writer unpremultiplies: the file holds straight alpha.
    cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        throw ImageError("cannot save PNG " + path + ": " + cairo_status_to_string(status));
    }
}

World World::downsampled(PF_RationalScale fx, PF_RationalScale fy) const {
    for (PF_RationalScale f : {fx, fy}) {
        // The factor may shrink or keep the size, not enlarge it. A zero num or den would also
        // divide by zero in the helpers.
        if (f.num <= 0 || f.den == 0 || uint32_t(f.num) > f.den) {
            throw HostError("downsample factor " + std::to_string(f.num) + "/" +
                            std::to_string(f.den) + " must be in (0, 1]");
        }
    }
    int32_t w = scaled_size(width(), fx);
    int32_t h = scaled_size(height(), fy);
    // Padding is kept in bytes, not in proportion: width 10 with rowbytes 48 at 1/2 gives width 5
    // with rowbytes 28.
    int32_t padding = rowbytes() - 4 * width();
    World out(w, h, 4 * w + padding);
    for (int32_t oy = 0; oy < h; ++oy) {
        int64_t y0 = source_start(oy, fy);
        // Each output row averages the source rows from its own start up to the next row's start.
        // Five rows at 1/2 give 0 to 2, 2 to 4 and 4 to 6, the last cut to 5, so the boxes cover
        // the source without overlap.
        int64_t y1 = std::min<int64_t>(std::max(source_start(oy + 1, fy), y0 + 1), height());
        PF_Pixel* dst = out.row(oy);
        for (int32_t ox = 0; ox < w; ++ox) {
            int64_t x0 = source_start(ox, fx);
            int64_t x1 = std::min<int64_t>(std::max(source_start(ox + 1, fx), x0 + 1), width());
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int64_t y = y0; y < y1; ++y) {
                const PF_Pixel* src = row(int32_t(y));
                for (int64_t x = x0; x < x1; ++x) {
                    sum[0] += src[x].alpha;
                    sum[1] += src[x].red;
                    sum[2] += src[x].green;
                    sum[3] += src[x].blue;
                }
            }
            // The box holds at least one pixel, so n is not zero. It counts the pixels really
            // summed, which keeps boxes cut off at the edge from turning darker.
            uint64_t n = uint64_t((y1 - y0) * (x1 - x0));
            // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 3. Averaging
            // premultiplied values keeps transparent pixels from tinting the result.
            auto avg = [&](int i) { return uint8_t((sum[i] + n / 2) / n); };
            dst[ox] = {avg(0), avg(1), avg(2), avg(3)};
        }
    }
    return out;
}

void World::poison(uint8_t byte) { fill_pixel_memory(bytes_.data(), bytes_.size(), byte); }

void World::release() {
    // The temporary takes over the storage and frees it at the end of this statement. def_ still
    // points at it until the next two lines reset it to an empty world.
    PixelBytes().swap(bytes_);
    def_ = {};
    point_def_at_bytes();
}

}  // namespace varnu::host
