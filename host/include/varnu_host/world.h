// An owned 8-bit world: bytes alpha, red, green, blue per pixel, alpha
// premultiplied (the meaning cairo gives its pixels), any rowbytes >= 4*width.
#ifndef VARNU_HOST_WORLD_H
#define VARNU_HOST_WORLD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pf_interface.h"

namespace varnu::host {

// Pixel memory starts on a page: two worlds then lie the same distance apart
// modulo 4096 wherever the allocator puts them (copies between them run at
// memcpy speed), and large ones are mapped on their own so that freed
// frames go back to the system instead of staying in the heap.
void* allocate_pixel_memory(std::size_t bytes);
void free_pixel_memory(void* memory, std::size_t bytes) noexcept;
// Sets `bytes` bytes of pixel memory to `byte`; frame-sized memory with
// stores that bypass the cache. No bytes need no memory (null).
void fill_pixel_memory(void* memory, std::size_t bytes, uint8_t byte);

template <typename T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_pixel_memory(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { free_pixel_memory(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};

using PixelBytes = std::vector<uint8_t, PixelAllocator<uint8_t>>;

class World {
public:
    World();  // 0 x 0, no pixel memory; def() has null data and zero rowbytes
    // Pixels start transparent black; padding bytes between rows are zero.
    // rowbytes 0 means packed rows (4 * width); otherwise it must be >= 4 * width
    // and a multiple of 4 (throws HostError when not).
    World(int32_t width, int32_t height, int32_t rowbytes = 0);
    World(int32_t width, int32_t height, PF_Pixel fill, int32_t rowbytes = 0);

    World(const World& other);             // deep copy, same rowbytes
    World& operator=(const World& other);
    World(World&& other) noexcept;
    World& operator=(World&& other) noexcept;
    ~World() = default;

    int32_t width() const { return def_.width; }
    int32_t height() const { return def_.height; }
    int32_t rowbytes() const { return def_.rowbytes; }
    bool empty() const { return def_.width <= 0 || def_.height <= 0; }

    // The host record over this world's memory; valid until the world changes size,
    // is moved from, or is released.
    PF_LayerDef& def() { return def_; }
    const PF_LayerDef& def() const { return def_; }

    // Bounds-checked pixel access (throws std::out_of_range).
    PF_Pixel& at(int32_t x, int32_t y);
    const PF_Pixel& at(int32_t x, int32_t y) const;
    PF_Pixel* row(int32_t y);
    const PF_Pixel* row(int32_t y) const;

    void fill(PF_Pixel color);

    // Equal when sizes match and every pixel matches; padding is not compared.
    bool operator==(const World& other) const;
    bool operator!=(const World& other) const { return !(*this == other); }
    // "" when equal, otherwise the size mismatch or the first differing pixel.
    std::string difference(const World& other) const;
    // Largest difference of any channel of any pixel; sizes must match (else 255).
    int max_channel_difference(const World& other) const;

    // PNG files hold straight (unpremultiplied) alpha; conversion happens here.
    static World load_png(const std::string& path);  // throws ImageError
    void save_png(const std::string& path) const;    // throws ImageError

    // A scaled-down copy for downsample factors num/den (each <= 1): the size is
    // ceil(width * num / den) by ceil(height * num / den), and every pixel is the
    // box-filter average (premultiplied) of the source pixels it covers.
    // Keeps the same number of padding bytes per row. Throws HostError on a
    // factor above 1 or a zero numerator or denominator.
    World downsampled(PF_RationalScale x, PF_RationalScale y) const;

    // Overwrites every byte, padding included, with the byte given; for tests
    // that prove nothing reads pixels after they were handed back.
    void poison(uint8_t byte = 0xDB);
    // Frees the pixel memory: afterwards the world is 0 x 0 (ASan reports any
    // access through an old pointer).
    void release();

    // Raw bytes (rowbytes * height).
    const PixelBytes& bytes() const { return bytes_; }

private:
    void point_def_at_bytes();

    PixelBytes bytes_;
    PF_LayerDef def_{};
};

// Straight <-> premultiplied conversion of one pixel, rounded to nearest.
PF_Pixel premultiply(PF_Pixel straight);
PF_Pixel unpremultiply(PF_Pixel premultiplied);
// A row of `count` straight-alpha pixels, bytes red, green, blue, alpha (as
// PNG decoders and frame-based hosts hand them), into premultiplied world
// pixels as premultiply() rounds them. `rgba` may be `pixels` itself. This
// and pixels_to_straight_rgba() run AVX2 or SSSE3 code where the processor
// has it, unless portable_kernels_forced() (pixel_row_kernels.h).
void straight_rgba_to_pixels(const uint32_t* rgba, PF_Pixel* pixels, int32_t count);
// Whether the environment has VARNU_PORTABLE_KERNELS=1 (read once): pixel
// routines with processor-specific vector code then take their portable
// loops, so that those can be tested on any machine.
bool portable_kernels_forced();
// A row of `count` opaque pixels, bytes red, green, blue (PNG's RGB), into
// world pixels of alpha 255. On x86 with SSSE3 four pixels at a time, unless
// portable_kernels_forced().
void rgb_to_pixels(const uint8_t* rgb, PF_Pixel* pixels, int32_t count);
// The inverse, as unpremultiply() rounds: channels above their alpha (which
// premultiplied pixels should not have) clamp to 255.
void pixels_to_straight_rgba(const PF_Pixel* pixels, uint32_t* rgba, int32_t count);

}  // namespace varnu::host

#endif
