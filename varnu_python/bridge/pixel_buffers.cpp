#include "bridge/pixel_buffers.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/pixel_order.h"

// holders counts the surfaces over the buffer plus one while the pool keeps
// it; the buffer is freed when the count reaches 0.
struct PixelBuffer {
    int holders;
    size_t capacity;
    uint64_t last_frame;  // g_frames_ended when the pool last handed it out
    int32_t width, height, stride;
    uint8_t* pixels;
};

enum { kPoolSize = 16, kPixelAlignment = 64 };

// Touched only by frames (under the lock); cairo's destroy notifications
// change nothing but the buffers' counts.
static PixelBuffer* g_pool[kPoolSize];
static uint64_t g_frames_ended;  // by every instance
static pthread_mutex_t g_pool_lock = PTHREAD_MUTEX_INITIALIZER;

static size_t g_live_bytes;  // atomic: buffers are freed wherever their last holder goes

static const cairo_user_data_key_t kPixelBufferKey = {0};

static void releasePixelBuffer(void* data) {
    PixelBuffer* buffer = (PixelBuffer*)data;
    if (__atomic_sub_fetch(&buffer->holders, 1, __ATOMIC_ACQ_REL) == 0) {
        __atomic_sub_fetch(&g_live_bytes, buffer->capacity, __ATOMIC_RELAXED);
        free(buffer);
    }
}

static int holdersOf(PixelBuffer* buffer) {
    return __atomic_load_n(&buffer->holders, __ATOMIC_ACQUIRE);
}

static PixelBuffer* allocatePixelBuffer(size_t capacity, int holders) {
    size_t header = (sizeof(PixelBuffer) + kPixelAlignment - 1) / kPixelAlignment * kPixelAlignment;
    size_t total = (header + capacity + kPixelAlignment - 1) / kPixelAlignment * kPixelAlignment;
    PixelBuffer* buffer = (PixelBuffer*)aligned_alloc(kPixelAlignment, total);
    if (buffer == nullptr) return nullptr;
    buffer->holders = holders;
    buffer->capacity = capacity;
    buffer->last_frame = g_frames_ended;
    buffer->pixels = (uint8_t*)buffer + header;
    __atomic_add_fetch(&g_live_bytes, capacity, __ATOMIC_RELAXED);
    return buffer;
}

// A buffer more than twice the size asked for is left for frames of its own
// size: were smaller frames to take it, it would never grow idle and go.
static bool bufferFits(const PixelBuffer* buffer, size_t capacity) {
    return buffer->capacity >= capacity && buffer->capacity / 2 <= capacity;
}

// A buffer of at least capacity bytes with one holder for the caller: the
// smallest idle one of the pool that fits, else a new one that the pool
// keeps in an empty slot or in place of the idle buffer used longest ago.
static PixelBuffer* acquirePixelBuffer(size_t capacity) {
    pthread_mutex_lock(&g_pool_lock);
    int best = -1;
    int spare = -1;
    for (int i = 0; i < kPoolSize; ++i) {
        PixelBuffer* buffer = g_pool[i];
        if (buffer == nullptr) {
            if (spare < 0 || g_pool[spare] != nullptr) spare = i;
            continue;
        }
        if (holdersOf(buffer) != 1) continue;  // a surface still holds it
        if (bufferFits(buffer, capacity)) {
            if (best < 0 || buffer->capacity < g_pool[best]->capacity) best = i;
        } else if (spare < 0 ||
                   (g_pool[spare] != nullptr && buffer->last_frame < g_pool[spare]->last_frame)) {
            spare = i;
        }
    }
    PixelBuffer* chosen = nullptr;
    if (best >= 0) {
        chosen = g_pool[best];
        __atomic_add_fetch(&chosen->holders, 1, __ATOMIC_ACQ_REL);
        chosen->last_frame = g_frames_ended;
    } else if (spare >= 0) {
        if (g_pool[spare] != nullptr) releasePixelBuffer(g_pool[spare]);
        g_pool[spare] = chosen = allocatePixelBuffer(capacity, 2);
    } else {
        chosen = allocatePixelBuffer(capacity, 1);
    }
    pthread_mutex_unlock(&g_pool_lock);
    return chosen;
}

void endPixelBufferFrame(void) {
    pthread_mutex_lock(&g_pool_lock);
    ++g_frames_ended;
    for (int i = 0; i < kPoolSize; ++i) {
        PixelBuffer* buffer = g_pool[i];
        if (buffer == nullptr || g_frames_ended - buffer->last_frame <= kPixelBufferIdleFrames)
            continue;
        // An idle buffer is freed here; one that a script still holds
        // through a surface goes when that surface goes.
        releasePixelBuffer(buffer);
        g_pool[i] = nullptr;
    }
    pthread_mutex_unlock(&g_pool_lock);
}

PixelBufferBytes pixelBufferBytes(void) {
    PixelBufferBytes bytes = {0, 0, 0};
    size_t pooled_held = 0;
    pthread_mutex_lock(&g_pool_lock);
    for (int i = 0; i < kPoolSize; ++i) {
        if (g_pool[i] == nullptr) continue;
        bytes.pooled += g_pool[i]->capacity;
        if (holdersOf(g_pool[i]) > 1) pooled_held += g_pool[i]->capacity;
    }
    bytes.live = __atomic_load_n(&g_live_bytes, __ATOMIC_RELAXED);
    // A buffer out of the pool lives only as long as a surface holds it.
    bytes.held = pooled_held + (bytes.live > bytes.pooled ? bytes.live - bytes.pooled : 0);
    pthread_mutex_unlock(&g_pool_lock);
    return bytes;
}

// Takes over the caller's hold on buffer.
static cairo_surface_t* surfaceOverBuffer(PixelBuffer* buffer) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        buffer->pixels, CAIRO_FORMAT_ARGB32, buffer->width, buffer->height, buffer->stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        releasePixelBuffer(buffer);
        return nullptr;
    }
    if (cairo_surface_set_user_data(surface, &kPixelBufferKey, buffer, releasePixelBuffer) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        releasePixelBuffer(buffer);
        return nullptr;
    }
    return surface;
}

// Geometry that the buffer can hold and cairo could accept; cairo itself
// decides the rest (stride alignment, size limits).
static bool worldFitsBuffer(const PF_LayerDef* world) {
    if (world->width < 0 || world->height < 0) return false;
    if (world->width == 0 || world->height == 0) return world->rowbytes >= 0;
    return world->data != nullptr && world->rowbytes >= 4 * world->width;
}

// The bytes behind each row's last pixel, which the copy does not write: a
// reused buffer holds there what an earlier frame, or another instance's
// script, left, and a script can read them through the surface's data.
static void clearRowPadding(PixelBuffer* buffer) {
    size_t row_bytes = (size_t)buffer->width * 4;
    size_t padding = (size_t)buffer->stride - row_bytes;
    if (padding == 0) return;
    for (int32_t y = 0; y < buffer->height; ++y) {
        memset(buffer->pixels + (size_t)y * (size_t)buffer->stride + row_bytes, 0, padding);
    }
}

// A surface of the world's geometry over a fresh or reused buffer whose
// pixels are not set yet; null (nothing held) when cairo refuses the
// geometry or no memory is left.
static cairo_surface_t* newSurfaceOfWorldGeometry(const PF_LayerDef* world) {
    if (!worldFitsBuffer(world)) return nullptr;
    size_t capacity = (size_t)world->rowbytes * (size_t)world->height;
    PixelBuffer* buffer = acquirePixelBuffer(capacity);
    if (buffer == nullptr) return nullptr;
    buffer->width = world->width;
    buffer->height = world->height;
    buffer->stride = world->rowbytes;
    return surfaceOverBuffer(buffer);
}

static PixelBuffer* bufferOf(cairo_surface_t* surface) {
    return (PixelBuffer*)cairo_surface_get_user_data(surface, &kPixelBufferKey);
}

cairo_surface_t* newSurfaceFromWorld(const PF_LayerDef* world) {
    cairo_surface_t* surface = newSurfaceOfWorldGeometry(world);
    if (surface == nullptr) return nullptr;
    PixelBuffer* buffer = bufferOf(surface);
    reversePixelRows((const uint8_t*)world->data, world->rowbytes, buffer->pixels,
                     buffer->stride, world->width, world->height);
    clearRowPadding(buffer);
    cairo_surface_mark_dirty(surface);
    return surface;
}

cairo_surface_t* newSurfaceForHostPixels(const PF_LayerDef* world, PF_LayerDef* buffer_world) {
    cairo_surface_t* surface = newSurfaceOfWorldGeometry(world);
    if (surface == nullptr) return nullptr;
    PixelBuffer* buffer = bufferOf(surface);
    memset(buffer_world, 0, sizeof(*buffer_world));
    buffer_world->data = (PF_Pixel*)buffer->pixels;
    buffer_world->rowbytes = buffer->stride;
    buffer_world->width = buffer->width;
    buffer_world->height = buffer->height;
    buffer_world->extent_hint = PF_LRect{0, 0, buffer->width, buffer->height};
    return surface;
}

void takeHostPixels(cairo_surface_t* surface) {
    PixelBuffer* buffer = bufferOf(surface);
    if (buffer == nullptr) return;
    reversePixelRows(buffer->pixels, buffer->stride, buffer->pixels, buffer->stride,
                     buffer->width, buffer->height);
    clearRowPadding(buffer);
    cairo_surface_mark_dirty(surface);
}

cairo_surface_t* takeHostPixelsWithCopy(cairo_surface_t* surface, const PF_LayerDef* world) {
    PixelBuffer* buffer = bufferOf(surface);
    if (buffer == nullptr || world->width != buffer->width || world->height != buffer->height)
        return nullptr;
    cairo_surface_t* copy = newSurfaceOfWorldGeometry(world);
    if (copy == nullptr) return nullptr;
    PixelBuffer* copy_buffer = bufferOf(copy);
    reversePixelRowsWithCopy(buffer->pixels, buffer->stride, copy_buffer->pixels,
                             copy_buffer->stride, buffer->width, buffer->height);
    clearRowPadding(buffer);
    clearRowPadding(copy_buffer);
    cairo_surface_mark_dirty(surface);
    cairo_surface_mark_dirty(copy);
    return copy;
}

cairo_surface_t* newSurfaceSharingPixels(cairo_surface_t* surface) {
    PixelBuffer* buffer = bufferOf(surface);
    if (buffer == nullptr) return nullptr;
    __atomic_add_fetch(&buffer->holders, 1, __ATOMIC_ACQ_REL);
    return surfaceOverBuffer(buffer);
}

void copySurfaceToWorld(cairo_surface_t* surface, PF_LayerDef* world) {
    PixelBuffer* buffer = bufferOf(surface);
    if (buffer == nullptr) return;
    cairo_surface_flush(surface);
    reversePixelRows(buffer->pixels, buffer->stride, (uint8_t*)world->data, world->rowbytes,
                     buffer->width, buffer->height);
}
