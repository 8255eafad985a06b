// The utils table: fill, copy, composite_rect, subpixel_sample, host
// handles and the ansi routines.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host_impl.h"

namespace varnu::host {

namespace {

PF_LRect whole(const PF_LayerDef& w) { return {0, 0, w.width, w.height}; }

// A rectangle wholly outside the world comes back inverted, not zeroed: columns 12 to 20 in a
// world 10 wide become left 12, right 10. Callers therefore have to test is_empty before looping
// or taking a size.
PF_LRect clip(PF_LRect r, const PF_LayerDef& w) {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, w.width);
    r.bottom = std::min(r.bottom, w.height);
    return r;
}

bool is_empty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Steps in bytes because rows may carry padding, and widens y first so that the product does not
// overflow 32 bits. There is no bounds check; callers clip their rows beforehand.
PF_Pixel* row_of(const PF_LayerDef& w, int32_t y) {
    return reinterpret_cast<PF_Pixel*>(reinterpret_cast<uint8_t*>(w.data) +
                                       static_cast<ptrdiff_t>(y) * w.rowbytes);
}

// Rounds to nearest: 200 at 128 gives (25600 + 127) / 255 = 100. A by255 of 255 returns v
// unchanged, and values above 255 would not fit the result.
uint8_t scale(uint8_t v, uint32_t by255) { return static_cast<uint8_t>((v * by255 + 127) / 255); }

// Works on premultiplied pixels: opacity scales alpha and colour alike, then the destination keeps
// 255 minus the scaled alpha. A source channel and alpha of 255 at opacity 128 become 128, keep is
// 127, and a destination channel of 255 adds 127, making 255.
PF_Pixel over(PF_Pixel s, PF_Pixel d, uint32_t opacity) {
    s = {scale(s.alpha, opacity), scale(s.red, opacity), scale(s.green, opacity), scale(s.blue, opacity)};
    uint32_t keep = 255u - s.alpha;
    auto add = [keep](uint8_t sc, uint8_t dc) {
        // The cap matters when a source colour exceeds its own alpha, where the sum could pass 255
        // and wrap.
        return static_cast<uint8_t>(std::min<uint32_t>(255, sc + (dc * keep + 127) / 255));
    };
    return {add(s.alpha, d.alpha), add(s.red, d.red), add(s.green, d.green), add(s.blue, d.blue)};
}

// The calling host for callbacks that carry an effect_ref; bad refs are refused.
Host* host_for(PF_ProgPtr effect_ref) { return host_from_ref(effect_ref); }

bool world_is_sound(const PF_LayerDef* world) {
    if (world == nullptr || world->width < 0 || world->height < 0) return false;
    if (world->width == 0 || world->height == 0) return true;
    return world->data != nullptr && world->rowbytes >= 4 * world->width;
}

}  // namespace

struct UtilityCallbacks {
    // Shared exit for refused arguments; the host must already be known to be non-null.
    static PF_Err bad(Host* host) {
        ++host->counters_.bad_arguments;
        return PF_Err_BAD_CALLBACK_PARAM;
    }

    static PF_Err fill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_LRect* rect,
                       PF_LayerDef* world) {
        Host* host = host_for(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        ++host->counters_.fill;
        if (color == nullptr || !world_is_sound(world)) return bad(host);
        PF_LRect r = clip(rect ? *rect : whole(*world), *world);
        if (is_empty(r)) return PF_Err_NONE;
        // One row pixel by pixel, the others copied from it: memcpy's wide
        // stores fill a frame several times faster than 4-byte ones.
        PF_Pixel* first = row_of(*world, r.top) + r.left;
        size_t width = size_t(r.right - r.left);
        std::fill(first, first + width, *color);
        for (int32_t y = r.top + 1; y < r.bottom; ++y) {
            std::memcpy(row_of(*world, y) + r.left, first, width * sizeof(PF_Pixel));
        }
        return PF_Err_NONE;
    }

    // Copies without scaling: the region is as large as the smaller of the two
    // rectangles, taken from the top-left corner of each, clipped to both worlds.
    static PF_Err copy(PF_ProgPtr effect_ref, PF_LayerDef* src, PF_LayerDef* dst,
                       PF_LRect* src_rect, PF_LRect* dst_rect) {
        Host* host = host_for(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        ++host->counters_.copy;
        if (!world_is_sound(src) || !world_is_sound(dst)) return bad(host);
        PF_LRect s = src_rect ? *src_rect : whole(*src);
        PF_LRect d = dst_rect ? *dst_rect : whole(*dst);
        // In 64 bits: rectangles anywhere in 32-bit range must clip, not
        // overflow. The source region is clipped to its world and to the
        // destination world moved by the offset between the two corners.
        int64_t dx = int64_t(d.left) - s.left, dy = int64_t(d.top) - s.top;
        int64_t w = std::min<int64_t>(int64_t(s.right) - s.left, int64_t(d.right) - d.left);
        int64_t h = std::min<int64_t>(int64_t(s.bottom) - s.top, int64_t(d.bottom) - d.top);
        if (w <= 0 || h <= 0) return PF_Err_NONE;
        int64_t left = std::max<int64_t>({s.left, 0, -dx});
        int64_t top = std::max<int64_t>({s.top, 0, -dy});
        int64_t right = std::min<int64_t>({s.left + w, src->width, dst->width - dx});
        int64_t bottom = std::min<int64_t>({s.top + h, src->height, dst->height - dy});
        if (left >= right || top >= bottom) return PF_Err_NONE;
        // Within both worlds now, so 32 bits hold them.
        PF_LRect region = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
        PF_LRect target = {int32_t(left + dx), int32_t(top + dy), int32_t(right + dx),
                           int32_t(bottom + dy)};
        size_t bytes = size_t(region.right - region.left) * sizeof(PF_Pixel);
        int32_t rows = region.bottom - region.top;
        // Whole unpadded rows on both sides are one block: one memcpy lets
        // glibc take its path for large copies (no padding is overwritten).
        if (src->data != dst->data && src->rowbytes == dst->rowbytes &&
            static_cast<size_t>(src->rowbytes) == bytes) {
            std::memcpy(row_of(*dst, target.top), row_of(*src, region.top), bytes * size_t(rows));
            return PF_Err_NONE;
        }
        // Same memory: go through a buffer so overlapping rows stay right.
        std::vector<PF_Pixel> staging;
        if (src->data == dst->data) staging.resize(size_t(rows) * (region.right - region.left));
        for (int32_t i = 0; i < rows; ++i) {
            const PF_Pixel* from = row_of(*src, region.top + i) + region.left;
            if (staging.empty()) {
                std::memcpy(row_of(*dst, target.top + i) + target.left, from, bytes);
            } else {
                std::memcpy(staging.data() + size_t(i) * (region.right - region.left), from, bytes);
            }
        }
        for (int32_t i = 0; !staging.empty() && i < rows; ++i) {
            std::memcpy(row_of(*dst, target.top + i) + target.left,
                        staging.data() + size_t(i) * (region.right - region.left), bytes);
        }
        return PF_Err_NONE;
    }

    static PF_Err composite_rect(PF_ProgPtr effect_ref, PF_LRect* src_rect, int32_t src_opacity,
                                 PF_LayerDef* source, int32_t dest_x, int32_t dest_y,
                                 int32_t /*field*/, int32_t xfer_mode, PF_LayerDef* dest) {
        Host* host = host_for(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        ++host->counters_.composite_rect;
        if (!world_is_sound(source) || !world_is_sound(dest)) return bad(host);
        // Other transfer modes are refused before the destination is touched.
        if (xfer_mode != PF_Xfer_COPY && xfer_mode != PF_Xfer_IN_FRONT) return bad(host);
        // Out-of-range opacity is clamped, not refused: 300 acts as 255 and -5 as 0.
        uint32_t opacity = uint32_t(std::clamp(src_opacity, 0, 255));
        PF_LRect asked = src_rect ? *src_rect : whole(*source);
        // dest_x, dest_y is where the asked rectangle's top-left corner lands.
        int64_t ox = int64_t(dest_x) - asked.left, oy = int64_t(dest_y) - asked.top;
        // The offsets above come from the unclipped rectangle, so clipping does not shift the
        // picture. With asked.left = -3 and dest_x = 10, ox is 13 and source column 0 lands at 13.
        PF_LRect s = clip(asked, *source);
        if (is_empty(s)) return PF_Err_NONE;
        // Destination bounds stay in 64 bits, since a far-off dest_x plus a source edge may not
        // fit in 32. Once clipped, they index within both worlds.
        int64_t left = std::max<int64_t>(s.left + ox, 0), top = std::max<int64_t>(s.top + oy, 0);
        int64_t right = std::min<int64_t>(s.right + ox, dest->width);
        int64_t bottom = std::min<int64_t>(s.bottom + oy, dest->height);
        if (left >= right || top >= bottom) return PF_Err_NONE;
        for (int64_t y = top; y < bottom; ++y) {
            const PF_Pixel* from = row_of(*source, int32_t(y - oy));
            PF_Pixel* to = row_of(*dest, int32_t(y));
            for (int64_t x = left; x < right; ++x) {
                PF_Pixel p = from[x - ox];
                // COPY replaces the destination pixel, alpha included, so opacity 0 clears it.
                // IN_FRONT at opacity 0 leaves it unchanged.
                to[x] = xfer_mode == PF_Xfer_COPY
                            ? PF_Pixel{scale(p.alpha, opacity), scale(p.red, opacity),
                                       scale(p.green, opacity), scale(p.blue, opacity)}
                            : over(p, to[x], opacity);
            }
        }
        return PF_Err_NONE;
    }

    // Bilinear between the four nearest pixels; pixel centres lie on whole
    // coordinates and the point is clamped to the source's edges.
    static PF_Err subpixel_sample(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                                  const PF_SampPB* params, PF_Pixel* dst_pixel) {
        Host* host = host_for(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        ++host->counters_.subpixel_sample;
        if (params == nullptr || dst_pixel == nullptr || !world_is_sound(params->src)) return bad(host);
        const PF_LayerDef& src = *params->src;
        // An empty source has no edge pixel to clamp to, and width - 1 would give clamp an upper
        // bound below its lower one.
        if (src.width == 0 || src.height == 0) return bad(host);
        // Coordinates are 16.16 fixed point: x = 98304 is 1.5, giving x0 = 1 and fx = 32768. The
        // upper bound is the last pixel's centre.
        int64_t cx = std::clamp<int64_t>(x, 0, int64_t(src.width - 1) << 16);
        int64_t cy = std::clamp<int64_t>(y, 0, int64_t(src.height - 1) << 16);
        int32_t x0 = int32_t(cx >> 16), y0 = int32_t(cy >> 16);
        // At the last column or row the second neighbour falls back to the first, so no pixel
        // outside the source is read; the fraction is 0 there anyway.
        int32_t x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
        int64_t fx = cx & 0xFFFF, fy = cy & 0xFFFF;
        const PF_Pixel* top = row_of(src, y0);
        const PF_Pixel* bottom = row_of(src, y1);
        auto mix = [&](uint8_t PF_Pixel::*c) {
            // The weights of the four pixels add up to 2^32, which is why 2^31 is added for
            // rounding before the shift by 32. With 10 and 20 side by side, fx = 32768 and fy = 0,
            // upper is 983040 and the result 15.
            int64_t upper = top[x0].*c * (65536 - fx) + top[x1].*c * fx;
            int64_t lower = bottom[x0].*c * (65536 - fx) + bottom[x1].*c * fx;
            int64_t v = upper * (65536 - fy) + lower * fy;
            return static_cast<uint8_t>((v + (int64_t(1) << 31)) >> 32);
        };
        *dst_pixel = {mix(&PF_Pixel::alpha), mix(&PF_Pixel::red), mix(&PF_Pixel::green), mix(&PF_Pixel::blue)};
        return PF_Err_NONE;
    }

    // ---- handles: no effect_ref; the handle names its host ----

    static PF_Handle new_handle(uint64_t size) {
        Host* host = calling_host();
        if (host == nullptr) return nullptr;
        Host::Impl& impl = host->impl();
        // malloc(0) may return null, which would look like a failed allocation, so an empty handle
        // gets one byte; header->size still records 0.
        void* block = std::malloc(size == 0 ? 1 : size);
        if (block == nullptr) return nullptr;
        std::memset(block, Host::kNewHandleFill, size == 0 ? 1 : size);  // never zeroed for the plug-in
        auto header = std::make_unique<HandleHeader>();
        header->master = block;
        header->size = size;
        // Outside a call made for an instance, the header keeps its default instance number.
        if (impl.context != nullptr && impl.context->instance != nullptr) {
            header->instance = impl.context->instance->number();
        }
        // The handle is the address of the master pointer inside the header, so dereferencing it
        // yields the block. Moving the unique_ptr into the map does not move the header, and the
        // handle stays valid.
        PF_Handle handle = &header->master;
        impl.handles[handle] = std::move(header);
        register_handle(handle, host);
        ++host->counters_.handles_created;
        return handle;
    }

    // A plug-in that uses a handle after disposing it has lost track of what
    // it owns; counting that would let a test pass over freed memory, so the
    // host stops the process and says which handle and what was done to it.
    [[noreturn]] static void disposed_handle_used(PF_Handle handle, const char* what) {
        std::fprintf(stderr, "varnu_host: handle %p %s after it was disposed\n",
                     static_cast<void*>(handle), what);
        std::abort();
    }

    // The live header of one of this host's handles; null for a handle no
    // host issued (host_out null too). A disposed handle stops the process.
    static HandleHeader* live_header(PF_Handle handle, Host** host_out, const char* what) {
        Host* host = host_of_handle(handle);
        *host_out = host;
        if (host == nullptr) return nullptr;
        HandleHeader* header = host->impl().handles.at(handle).get();
        if (!header->live) disposed_handle_used(handle, what);
        return header;
    }

    static void* lock_handle(PF_Handle handle) {
        Host* host = nullptr;
        HandleHeader* header = live_header(handle, &host, "locked");
        if (header == nullptr) {
            if (Host* h = calling_host()) ++h->counters_.unknown_handle_calls;
            return nullptr;
        }
        ++host->counters_.lock_calls;
        ++header->lock_count;
        return header->master;
    }

    static void unlock_handle(PF_Handle handle) {
        Host* host = nullptr;
        HandleHeader* header = live_header(handle, &host, "unlocked");
        if (header == nullptr || header->lock_count == 0) {
            if (Host* h = host ? host : calling_host()) ++h->counters_.unknown_handle_calls;
            return;
        }
        ++host->counters_.unlock_calls;
        --header->lock_count;
    }

    static void dispose_handle(PF_Handle handle) {
        Host* host = nullptr;
        HandleHeader* header = live_header(handle, &host, "disposed again");
        if (header == nullptr) {
            if (Host* h = calling_host()) ++h->counters_.unknown_disposes;
            return;
        }
        // The block goes; the header stays so that a later use is caught, and
        // its master pointer is nulled so that a plug-in dereferencing the
        // stale handle finds no block rather than freed memory.
        std::free(header->master);
        header->master = nullptr;
        header->live = false;
        ++host->counters_.handles_disposed;
    }

    // ---- ansi ----

    // Like vsprintf: no bound; the plug-in sizes its buffer (return_msg holds 256).
    __attribute__((format(printf, 2, 3))) static int sprintf(char* buffer, const char* format, ...) {
        Host* host = calling_host();
        if (host != nullptr) ++host->counters_.sprintf;
        if (buffer == nullptr || format == nullptr) {
            if (host != nullptr) ++host->counters_.bad_arguments;
            return -1;
        }
        va_list args;
        va_start(args, format);
        int n = std::vsprintf(buffer, format, args);
        va_end(args);
        return n;
    }

    static char* strcpy(char* dest, const char* src) {
        Host* host = calling_host();
        if (host != nullptr) ++host->counters_.strcpy;
        if (dest == nullptr || src == nullptr) {
            // A refused call returns dest as given, so a null src leaves the buffer unchanged.
            if (host != nullptr) ++host->counters_.bad_arguments;
            return dest;
        }
        // The std:: prefix is needed: inside this struct the bare name would find this member and
        // call itself.
        return std::strcpy(dest, src);
    }
};

PF_UtilCallbacks util_callbacks() {
    // Value-initialised, so entries not set below are null.
    PF_UtilCallbacks u{};
    u.fill = &UtilityCallbacks::fill;
    u.copy = &UtilityCallbacks::copy;
    u.composite_rect = &UtilityCallbacks::composite_rect;
    u.subpixel_sample = &UtilityCallbacks::subpixel_sample;
    u.host_new_handle = &UtilityCallbacks::new_handle;
    u.host_lock_handle = &UtilityCallbacks::lock_handle;
    u.host_unlock_handle = &UtilityCallbacks::unlock_handle;
    u.host_dispose_handle = &UtilityCallbacks::dispose_handle;
    u.ansi.sprintf = &UtilityCallbacks::sprintf;
    u.ansi.strcpy = &UtilityCallbacks::strcpy;
    return u;
}

}  // namespace varnu::host
