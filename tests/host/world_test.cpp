#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "varnu_host/errors.h"
#include "varnu_host/world.h"

using namespace varnu::host;
namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's files.
fs::path temp_file(const std::string& name) {
    return fs::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
}

bool same(PF_Pixel a, PF_Pixel b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace

TEST(World, PaddedRowsKeepPixelsApartFromPadding) {
    World w(3, 2, 20);
    EXPECT_EQ(w.def().rowbytes, 20);
    EXPECT_EQ(w.def().width, 3);
    w.fill({255, 1, 2, 3});
    // Padding bytes after each row's pixels stay zero.
    for (int y = 0; y < 2; ++y) {
        // Three pixels take 12 bytes, which leaves bytes 12 to 19 of each 20-byte row as padding
        // that fill must not write.
        for (int i = 12; i < 20; ++i) EXPECT_EQ(w.bytes()[y * 20 + i], 0) << "row " << y << " byte " << i;
    }
    EXPECT_TRUE(same(w.at(2, 1), {255, 1, 2, 3}));
    // Column 3 would still lie within the row's 20 bytes, but the limit is the width and not the
    // row size.
    EXPECT_THROW(w.at(3, 0), std::out_of_range);
    EXPECT_THROW(World(3, 2, 10), HostError);  // rowbytes below 4 * width
}

// World a has 32 bytes per row where four pixels need 16, so the first check compares two
// different layouts with the same pixels.
TEST(World, EqualityIgnoresPaddingAndNamesTheFirstDifference) {
    World a(4, 4, PF_Pixel{255, 9, 9, 9}, 32);
    World b(4, 4, PF_Pixel{255, 9, 9, 9});
    EXPECT_EQ(a, b);
    b.at(2, 3) = {255, 9, 10, 9};
    EXPECT_NE(a, b);
    EXPECT_EQ(a.difference(b), "pixel (2, 3): argb(255, 9, 9, 9) vs argb(255, 9, 10, 9)");
    // Green is the only channel that differs, 9 against 10, so the largest difference is 1.
    EXPECT_EQ(a.max_channel_difference(b), 1);
    // Worlds of different sizes have no matching pixels to name, so the text reports the size.
    EXPECT_NE(a.difference(World(4, 5)).find("size"), std::string::npos);
}

TEST(World, PngRoundTripKeepsPremultipliedPixels) {
    // Straight alpha in the file, premultiplied in memory: opaque pixels and
    // half-transparent ones whose channels are exact multiples survive.
    World w(5, 3, 40);
    w.fill({255, 10, 200, 30});
    w.at(1, 1) = {128, 64, 32, 0};
    w.at(4, 2) = {0, 0, 0, 0};
    fs::path path = temp_file("roundtrip.png");
    w.save_png(path.string());
    World back = World::load_png(path.string());
    EXPECT_EQ(back.width(), 5);
    EXPECT_EQ(back.height(), 3);
    // The tolerance is for rounding in the file's 8 bits: red 64 at alpha 128 is 127.5 as straight
    // alpha. Opaque pixels need no scaling, so the next check demands exact values.
    EXPECT_LE(w.max_channel_difference(back), 1) << w.difference(back);
    EXPECT_TRUE(same(back.at(0, 0), {255, 10, 200, 30}));
    fs::remove(path);
}

TEST(World, PngFileHoldsStraightAlpha) {
    // Read and write the file with libpng, which knows nothing of premultiplying.
    World w(2, 1);
    w.at(0, 0) = {128, 100, 50, 25};  // premultiplied: straight (128, 199, 100, 50)
    w.at(1, 0) = {255, 7, 8, 9};
    fs::path saved = temp_file("straight_out.png");
    w.save_png(saved.string());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, saved.c_str()));
    // The format is set between the two read calls, because the first fills the image from the
    // file's header and the second converts to what is asked for here. The buffer size below
    // depends on it too.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    // Straight red is 100 * 255 / 128, about 199.2. Green and blue come to 99.6 and 49.8, so one
    // step is allowed for the rounding, while alpha is stored as it is.
    EXPECT_NEAR(rgba[0], 199, 1);
    EXPECT_NEAR(rgba[1], 100, 1);
    EXPECT_NEAR(rgba[2], 50, 1);
    EXPECT_EQ(rgba[3], 128);
    EXPECT_EQ(rgba[4], 7);

    // A straight-alpha file loads premultiplied.
    uint8_t straight[] = {200, 100, 50, 128, 10, 20, 30, 0};
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = 2;
    out.height = 1;
    out.format = PNG_FORMAT_RGBA;
    fs::path written = temp_file("straight_in.png");
    ASSERT_TRUE(png_image_write_to_file(&out, written.c_str(), 0, straight, 0, nullptr));
    World loaded = World::load_png(written.string());
    // The file's bytes run red, green, blue, alpha, but PF_Pixel starts with alpha, hence the
    // changed order.
    EXPECT_TRUE(same(loaded.at(0, 0), premultiply({128, 200, 100, 50})));
    // Colour under zero alpha cannot survive premultiplying: 10, 20, 30 all become 0.
    EXPECT_TRUE(same(loaded.at(1, 0), {0, 0, 0, 0}));
    fs::remove(saved);
    fs::remove(written);
}

TEST(World, BadPngsAreClearErrors) {
    fs::path garbage = temp_file("garbage.png");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // loop reads it.
    std::ofstream(garbage) << "this is not a PNG";
    for (const fs::path& path : {temp_file("missing.png"), garbage}) {
        // The exception is caught by hand because its message is checked as well: it has to name
        // the file that failed.
        try {
            World::load_png(path.string());
            ADD_FAILURE() << "loaded " << path;
        } catch (const ImageError& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        }
    }
    fs::remove(garbage);
    EXPECT_THROW(World(2, 2).save_png("/nonexistent-dir/x.png"), ImageError);
}

// Sizes round up, 5 / 2 to 3 and 3 / 2 to 2. A box that hangs over the edge averages only the
// pixels it has, so the last column keeps red 40 instead of fading to 20.
TEST(World, DownsampleIsABoxFilterRoundingSizesUp) {
    World w(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) w.at(x, y) = {255, uint8_t(x * 10), uint8_t(y * 100), 0};
    World half = w.downsampled({1, 2}, {1, 2});
    ASSERT_EQ(half.width(), 3);
    ASSERT_EQ(half.height(), 2);
    EXPECT_EQ(half.at(0, 0).red, 5);     // mean of 0 and 10
    EXPECT_EQ(half.at(0, 0).green, 50);  // mean of rows 0 and 100
    EXPECT_EQ(half.at(2, 1).red, 40);    // the lone last column and row
    EXPECT_EQ(half.at(2, 1).green, 200);

    World third = w.downsampled({1, 3}, {1, 1});
    EXPECT_EQ(third.width(), 2);
    EXPECT_EQ(third.at(0, 2).red, 10);  // mean of 0, 10, 20
    EXPECT_EQ(w.downsampled({1, 1}, {1, 1}), w);
    // Factors above 1 would enlarge the image, and a zero denominator has no meaning, so both are
    // refused.
    EXPECT_THROW(w.downsampled({2, 1}, {1, 1}), HostError);
    EXPECT_THROW(w.downsampled({1, 0}, {1, 1}), HostError);
}

TEST(World, PoisonAndReleaseForStaleReadTests) {
    World w(2, 2, PF_Pixel{255, 1, 1, 1}, 12);
    w.poison(0xDB);
    // The loop covers the 4 padding bytes of each 12-byte row as well as the pixels.
    for (uint8_t b : w.bytes()) EXPECT_EQ(b, 0xDB);
    // After release the definition holds a null pointer and zero sizes, so nothing in it still
    // describes the freed pixels.
    w.release();
    EXPECT_EQ(w.def().data, nullptr);
    EXPECT_EQ(w.def().width, 0);
    EXPECT_EQ(w.def().rowbytes, 0);
}

// Pixel memory starts on a page whatever the size, for copies and moves too,
// and a large world (mapped on its own outside sanitized builds) is zeroed
// and usable to its last byte.
TEST(World, PixelMemoryStartsOnAPage) {
    auto on_page = [](const World& w) { return reinterpret_cast<uintptr_t>(w.def().data) % 4096 == 0; };
    // A rowbytes of 0 leaves the row size to the world. The largest case adds padding, 7740 bytes
    // where 1921 pixels need 7684.
    for (auto [width, height, rowbytes] : {std::tuple{1, 1, 0}, {3, 5, 20}, {640, 360, 0}, {1921, 1081, 7740}}) {
        World w(width, height, rowbytes);
        EXPECT_TRUE(on_page(w)) << width << " x " << height;
        EXPECT_TRUE(std::all_of(w.bytes().begin(), w.bytes().end(), [](uint8_t b) { return b == 0; }));
        // Written after the zero check, which it would upset, and then used to show that the move
        // carried the pixels along.
        w.at(width - 1, height - 1) = PF_Pixel{255, 1, 2, 3};
        World copy(w);
        EXPECT_TRUE(on_page(copy)) << width << " x " << height;
        EXPECT_EQ(copy.difference(w), "");
        World moved(std::move(copy));
        EXPECT_TRUE(on_page(moved));
        EXPECT_TRUE(same(moved.at(width - 1, height - 1), PF_Pixel{255, 1, 2, 3}));
    }
}

// Every row length around the four pixels the vector path takes at once,
// from sources at every byte offset: each pixel is its bytes with alpha
// 255, and nothing past the row is written.
TEST(PixelRows, RgbRowsBecomeOpaquePixels) {
    for (int32_t offset = 0; offset < 4; ++offset) {
        for (int32_t count = 0; count <= 23; ++count) {
            std::vector<uint8_t> rgb(size_t(3 * count + offset));
            for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + 11);
            std::vector<PF_Pixel> pixels(size_t(count) + 1, PF_Pixel{1, 2, 3, 4});
            rgb_to_pixels(rgb.data() + offset, pixels.data(), count);
            for (int32_t x = 0; x < count; ++x) {
                const uint8_t* p = rgb.data() + offset + 3 * x;
                ASSERT_TRUE(same(pixels[size_t(x)], PF_Pixel{255, p[0], p[1], p[2]}))
                    << "count " << count << " offset " << offset << " pixel " << x;
            }
            EXPECT_TRUE(same(pixels.back(), PF_Pixel{1, 2, 3, 4})) << "count " << count;
        }
    }
}

// Fills of every size around the one from which they stream past the
// cache, from starts off the 16-byte grid: exactly the bytes asked for are
// set, and none beside them.
TEST(PixelMemory, FillsSetExactlyTheBytesAskedFor) {
    constexpr size_t kStreamed = 512 * 1024, kGuard = 64;
    for (size_t bytes : {size_t(0), size_t(15), kStreamed - 1, kStreamed, kStreamed + 17, 2 * kStreamed + 5}) {
        for (size_t offset : {size_t(0), size_t(1), size_t(15)}) {
            std::vector<uint8_t> memory(bytes + 2 * kGuard, 0x5C);
            fill_pixel_memory(memory.data() + kGuard + offset, bytes, 0xA7);
            for (size_t i = 0; i < memory.size(); ++i) {
                bool inside = i >= kGuard + offset && i < kGuard + offset + bytes;
                ASSERT_EQ(memory[i], inside ? 0xA7 : 0x5C)
                    << "byte " << i << " of a fill of " << bytes << " at offset " << offset;
            }
        }
    }
}

// An empty world, which has no memory, is poisoned as any other.
TEST(PixelMemory, AnEmptyWorldIsPoisonedWithoutMemory) {
    fill_pixel_memory(nullptr, 0, 0xA7);
    World empty;
    empty.poison(0xA7);
    EXPECT_EQ(empty.width(), 0);
}
