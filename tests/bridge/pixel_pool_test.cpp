// The pool of surface buffers: it lets go of what recent frames did not
// use, and a surface a script keeps stays whole through that.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "bridge/pixel_buffers.h"

namespace {

// A host world of the given size; newSurfaceForHostPixels never reads its
// pixels, so one pixel stands for them all.
PF_LayerDef worldOf(int32_t width, int32_t height) {
    static PF_Pixel never_read;
    PF_LayerDef world{};
    world.data = &never_read;
    world.width = width;
    world.height = height;
    world.rowbytes = 4 * width;
    return world;
}

size_t bytesOf(int32_t width, int32_t height) { return size_t(4) * size_t(width) * size_t(height); }

cairo_surface_t* surfaceOf(int32_t width, int32_t height) {
    PF_LayerDef world = worldOf(width, height);
    PF_LayerDef buffer_world;
    return newSurfaceForHostPixels(&world, &buffer_world);
}

// One frame that uses buffers of the given sizes, as the bridge's does:
// output and layers made, dropped, the frame ended.
void frameOf(std::initializer_list<std::pair<int32_t, int32_t>> sizes) {
    std::vector<cairo_surface_t*> surfaces;
    for (auto [width, height] : sizes) {
        surfaces.push_back(surfaceOf(width, height));
        ASSERT_NE(surfaces.back(), nullptr);
    }
    for (cairo_surface_t* surface : surfaces) cairo_surface_destroy(surface);
    endPixelBufferFrame();
}

// Each test starts with no buffer at all, also when they share a process.
void emptyPool() {
    for (int frame = 0; frame <= kPixelBufferIdleFrames; ++frame) endPixelBufferFrame();
    ASSERT_EQ(pixelBufferBytes().live, 0u);
}

TEST(PixelPool, AfterLargeFramesOnlyTheSmallFramesBuffersStay) {
    emptyPool();
    const size_t large = bytesOf(3840, 2160), small = bytesOf(1920, 1080);
    frameOf({{3840, 2160}, {3840, 2160}});
    EXPECT_EQ(pixelBufferBytes().live, 2 * large);
    // Smaller frames do not take the large buffers over (they would never
    // go), and the large ones wait a few frames for their size to return.
    for (int frame = 0; frame < kPixelBufferIdleFrames - 1; ++frame) {
        frameOf({{1920, 1080}, {1920, 1080}});
        EXPECT_EQ(pixelBufferBytes().live, 2 * large + 2 * small) << "frame " << frame;
    }
    frameOf({{1920, 1080}, {1920, 1080}});
    PixelBufferBytes bytes = pixelBufferBytes();
    EXPECT_EQ(bytes.live, 2 * small);
    EXPECT_EQ(bytes.pooled, 2 * small);
    // A large frame now and then keeps its buffer from aging out.
    frameOf({{3840, 2160}});
    for (int frame = 0; frame < kPixelBufferIdleFrames - 1; ++frame) frameOf({{1920, 1080}, {1920, 1080}});
    frameOf({{3840, 2160}});
    for (int frame = 0; frame < kPixelBufferIdleFrames - 1; ++frame) frameOf({{1920, 1080}, {1920, 1080}});
    EXPECT_EQ(pixelBufferBytes().live, large + 2 * small);
    frameOf({{1920, 1080}, {1920, 1080}});
    EXPECT_EQ(pixelBufferBytes().live, 2 * small);
    // Frames that use nothing empty the pool.
    for (int frame = 0; frame < kPixelBufferIdleFrames; ++frame) frameOf({});
    EXPECT_EQ(pixelBufferBytes().live, 0u);
}

// A buffer close to the size asked for is reused rather than a new one made.
TEST(PixelPool, ABufferUpToTwiceTheSizeIsReused) {
    emptyPool();
    frameOf({{100, 100}});
    frameOf({{100, 60}});
    EXPECT_EQ(pixelBufferBytes().live, bytesOf(100, 100));
    frameOf({{100, 40}});  // under half: a buffer of its own
    EXPECT_EQ(pixelBufferBytes().live, bytesOf(100, 100) + bytesOf(100, 40));
}

void paint(cairo_surface_t* surface, uint8_t byte) {
    cairo_surface_flush(surface);
    size_t size = size_t(cairo_image_surface_get_stride(surface)) *
                  size_t(cairo_image_surface_get_height(surface));
    std::memset(cairo_image_surface_get_data(surface), byte, size);
    cairo_surface_mark_dirty(surface);
}

bool paintedWith(cairo_surface_t* surface, uint8_t byte) {
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    size_t size = size_t(cairo_image_surface_get_stride(surface)) *
                  size_t(cairo_image_surface_get_height(surface));
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != byte) return false;
    }
    return true;
}

// Under AddressSanitizer a kept surface over a freed buffer would be reported.
TEST(PixelPool, ASurfaceKeptPastItsBuffersTimeInThePoolStaysWhole) {
    emptyPool();
    cairo_surface_t* kept = surfaceOf(64, 32);
    paint(kept, 0x5A);
    endPixelBufferFrame();
    for (int frame = 0; frame <= kPixelBufferIdleFrames; ++frame) {
        frameOf({{64, 32}, {48, 16}});  // the kept one is not theirs to reuse
        ASSERT_TRUE(paintedWith(kept, 0x5A)) << "frame " << frame;
    }
    // The pool has let it go; it is freed when the script lets go too.
    PixelBufferBytes bytes = pixelBufferBytes();
    EXPECT_EQ(bytes.live, bytes.pooled + bytesOf(64, 32));
    paint(kept, 0x21);
    EXPECT_TRUE(paintedWith(kept, 0x21));
    cairo_surface_destroy(kept);
    EXPECT_EQ(pixelBufferBytes().live, pixelBufferBytes().pooled);
}

// Instances on threads of their own, frames of their own sizes, each
// keeping a surface for a while: no buffer is reused while held, none is
// freed twice, and all are gone once the frames stop.
TEST(PixelPool, InstancesOnSeveralThreadsShareItSafely) {
    emptyPool();
    auto instance = [](int number) {
        cairo_surface_t* kept = nullptr;
        uint8_t kept_byte = 0;
        for (int frame = 0; frame < 300; ++frame) {
            int32_t width = 16 + 8 * number + (frame / 50) * 24, height = 8 + frame % 3;
            cairo_surface_t* output = surfaceOf(width, height);
            cairo_surface_t* layer = surfaceOf(width / 2 + 1, height);
            ASSERT_NE(output, nullptr);
            ASSERT_NE(layer, nullptr);
            uint8_t byte = uint8_t(number * 64 + frame % 64);
            paint(output, byte);
            paint(layer, uint8_t(byte ^ 0xFF));
            ASSERT_TRUE(paintedWith(output, byte));
            ASSERT_TRUE(paintedWith(layer, uint8_t(byte ^ 0xFF)));
            if (kept != nullptr) {
                ASSERT_TRUE(paintedWith(kept, kept_byte)) << number << " frame " << frame;
            }
            if (frame % 20 == 0) {  // the script keeps this frame's output
                if (kept != nullptr) cairo_surface_destroy(kept);
                kept = cairo_surface_reference(output);
                kept_byte = byte;
            }
            cairo_surface_destroy(output);
            cairo_surface_destroy(layer);
            endPixelBufferFrame();
        }
        cairo_surface_destroy(kept);
    };
    std::vector<std::thread> threads;
    for (int number = 0; number < 4; ++number) threads.emplace_back(instance, number);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(pixelBufferBytes().live, pixelBufferBytes().pooled);
    for (int frame = 0; frame < kPixelBufferIdleFrames; ++frame) frameOf({});
    EXPECT_EQ(pixelBufferBytes().live, 0u);
}

}  // namespace
