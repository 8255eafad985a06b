// Whole 8-bit RGB and RGBA files decoded without libpng: the pixels cairo's
// decoder gives, for every row filter, width, chunking and kind of kept
// world; and every file it does not take, other kinds and damage, left to
// libpng, which reads or refuses it as it always has.
#include "png_direct_reader.h"
#include "png_reader.h"
#include "renderer_run.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace varnu::render::testing {
namespace {

struct Fixture {
    int color_type = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    int filters = PNG_ALL_FILTERS;
    size_t idat_bytes = 8192;  // the writer's buffer: the stream's chunk size
    bool interlaced = false;
    bool keyed = false;  // a tRNS colour key
};

int channels_of(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        default: return 1;
    }
}

// Rows of gradients under faint noise between rows of plain noise, with
// every alpha for RGBA: each filter has work, its predictors tie as well as
// differ, and premultiplication rounds.
void write_fixture(const std::string& path, const Fixture& f, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    int channels = channels_of(f.color_type);
    size_t row_bytes = size_t(width) * channels * f.depth / 8;
    std::vector<uint8_t> bytes(row_bytes * height);
    uint32_t seed = 7;
    for (size_t i = 0; i < bytes.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = (i / row_bytes) % 2 == 1 ? uint8_t(seed >> 24) : uint8_t(i / 3 + (seed >> 29));
    }
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) rows.push_back(bytes.data() + y * row_bytes);
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, f.depth, f.color_type,
                     f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        if (f.color_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 256);
        if (f.keyed) {
            png_color_16 key{};
            key.red = bytes[0], key.green = bytes[1], key.blue = bytes[2];
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
        png_set_filter(png, PNG_FILTER_TYPE_BASE, f.filters);
        png_set_compression_buffer_size(png, f.idat_bytes);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
    } else {
        ADD_FAILURE() << "libpng refused the fixture";
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

std::vector<uint8_t> load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (24 - 8 * k));
}

// Where each chunk starts (its length field), in file order.
std::vector<size_t> chunks(const std::vector<uint8_t>& b) {
    std::vector<size_t> at;
    for (size_t p = 8; p + 12 <= b.size(); p += 12 + get32(b, p)) at.push_back(p);
    return at;
}

bool is(const std::vector<uint8_t>& b, size_t chunk, const char* type) {
    return std::memcmp(&b[chunk + 4], type, 4) == 0;
}

void fix_crc(std::vector<uint8_t>& b, size_t chunk) {
    uint32_t length = get32(b, chunk);
    put32(b, chunk + 8 + length, uint32_t(crc32(0, &b[chunk + 4], length + 4)));
}

std::vector<uint8_t> chunk_bytes(const char* type, const std::string& data) {
    std::vector<uint8_t> c(12 + data.size());
    put32(c, 0, uint32_t(data.size()));
    std::memcpy(&c[4], type, 4);
    std::memcpy(&c[8], data.data(), data.size());
    fix_crc(c, 0);
    return c;
}

struct Taken {
    const char* name;
    Fixture fixture;
    int width;
    int rowbytes;  // of the world it is decoded into, kept at the image's size; 0: a new world
};

// Filters one by one and all, widths shorter than a pixel's bytes twice
// over, the stream in many small chunks, and worlds whose rows leave room
// for the stream in their own memory or do not (RGBA without padding).
TEST(PngDirectReader, GivesCairosPixelsForTheFilesItTakes) {
    const Fixture rgb, rgba{PNG_COLOR_TYPE_RGB_ALPHA};
    auto only = [](Fixture f, int filters) { f.filters = filters; return f; };
    auto small_chunks = [](Fixture f) { f.idat_bytes = 64; return f; };
    const Taken cases[] = {
        {"rgb none", only(rgb, PNG_FILTER_NONE), 37, 0},
        {"rgb sub", only(rgb, PNG_FILTER_SUB), 37, 0},
        {"rgb up", only(rgb, PNG_FILTER_UP), 37, 0},
        {"rgb average", only(rgb, PNG_FILTER_AVG), 37, 0},
        {"rgb paeth", only(rgb, PNG_FILTER_PAETH), 37, 0},
        {"rgba sub", only(rgba, PNG_FILTER_SUB), 37, 0},
        {"rgba average", only(rgba, PNG_FILTER_AVG), 37, 0},
        {"rgba paeth", only(rgba, PNG_FILTER_PAETH), 37, 0},
        {"rgb one pixel wide", rgb, 1, 0},
        {"rgba two pixels wide", rgba, 2, 0},
        {"rgb in small chunks", small_chunks(rgb), 37, 0},
        {"rgba in small chunks", small_chunks(rgba), 37, 0},
        {"rgb into padded rows", rgb, 37, 4 * 37 + 8},
        {"rgba into padded rows", rgba, 37, 4 * 37 + 4},
        {"rgba into packed rows", rgba, 37, 4 * 37},
    };
    Scratch s;
    for (const Taken& c : cases) {
        SCOPED_TRACE(c.name);
        write_fixture(s.path("f.png"), c.fixture, c.width, 29);
        host::World world;
        if (c.rowbytes != 0) world = host::World(c.width, 29, PF_Pixel{1, 2, 3, 4}, c.rowbytes);
        ASSERT_TRUE(read_png_directly(s.path("f.png"), world));
        EXPECT_EQ(world.rowbytes(), c.rowbytes != 0 ? c.rowbytes : 4 * c.width);
        EXPECT_EQ(world.difference(host::World::load_png(s.path("f.png"))), "");
    }
}

struct Left {
    const char* name;
    Fixture fixture;
    void (*change)(std::vector<uint8_t>&);  // null: the file as written
    bool libpng_reads_it;                   // else it refuses it, saying why
};

void damage_data(std::vector<uint8_t>& b) {
    for (size_t c : chunks(b))
        if (is(b, c, "IDAT")) b[c + 8 + get32(b, c) / 2] ^= 0x40;
}

// A wrong zlib checksum under right chunk CRCs: libpng does not check it.
void wrong_stream_sum(std::vector<uint8_t>& b) {
    size_t last = 0;
    for (size_t c : chunks(b))
        if (is(b, c, "IDAT")) last = c;
    b[last + 8 + get32(b, last) - 1] ^= 0x01;
    fix_crc(b, last);
}

void cut_short(std::vector<uint8_t>& b) { b.erase(b.end() - 20, b.end()); }

void insert_before_first_idat(std::vector<uint8_t>& b, const std::vector<uint8_t>& chunk) {
    for (size_t c : chunks(b))
        if (is(b, c, "IDAT")) {
            b.insert(b.begin() + std::ptrdiff_t(c), chunk.begin(), chunk.end());
            return;
        }
}

void unknown_critical_chunk(std::vector<uint8_t>& b) { insert_before_first_idat(b, chunk_bytes("WHAT", "x")); }

void text_between_idats(std::vector<uint8_t>& b) {
    std::vector<size_t> at = chunks(b);
    for (size_t i = 0; i + 1 < at.size(); ++i)
        if (is(b, at[i], "IDAT") && is(b, at[i + 1], "IDAT")) {
            std::vector<uint8_t> text = chunk_bytes("tEXt", std::string("Comment\0x", 9));
            b.insert(b.begin() + std::ptrdiff_t(at[i + 1]), text.begin(), text.end());
            return;
        }
    ADD_FAILURE() << "the fixture has no two IDAT chunks in a row";
}

void damaged_text_chunk(std::vector<uint8_t>& b) {
    std::vector<uint8_t> text = chunk_bytes("tEXt", std::string("Comment\0x", 9));
    text.back() ^= 0xff;
    insert_before_first_idat(b, text);
}

// What the direct reader leaves to libpng, and that libpng then still
// decodes to cairo's pixels or refuses with its reason.
TEST(PngDirectReader, LeavesEveryOtherFileToLibpng) {
    const Fixture rgb;
    auto kind = [](int color_type, int depth) { Fixture f; f.color_type = color_type; f.depth = depth; return f; };
    Fixture interlaced = rgb, keyed = rgb, chunked = rgb;
    interlaced.interlaced = true;
    keyed.keyed = true;
    chunked.idat_bytes = 64;
    const Left cases[] = {
        {"grey", kind(PNG_COLOR_TYPE_GRAY, 8), nullptr, true},
        {"palette", kind(PNG_COLOR_TYPE_PALETTE, 8), nullptr, true},
        {"16-bit rgb", kind(PNG_COLOR_TYPE_RGB, 16), nullptr, true},
        {"interlaced", interlaced, nullptr, true},
        {"colour key", keyed, nullptr, true},
        {"wrong stream checksum", rgb, wrong_stream_sum, true},
        {"image data between other chunks", chunked, text_between_idats, false},
        {"damaged ancillary chunk", rgb, damaged_text_chunk, true},
        {"damaged image data", rgb, damage_data, false},
        {"cut short", rgb, cut_short, false},
        {"unknown critical chunk", rgb, unknown_critical_chunk, false},
    };
    Scratch s;
    for (const Left& c : cases) {
        SCOPED_TRACE(c.name);
        // None of the changes that libpng reads through alters a pixel.
        write_fixture(s.path("as_written.png"), c.fixture, 37, 29);
        std::vector<uint8_t> bytes = load(s.path("as_written.png"));
        if (c.change != nullptr) c.change(bytes);
        save(s.path("f.png"), bytes);
        host::World world;
        EXPECT_FALSE(read_png_directly(s.path("f.png"), world));
        if (c.libpng_reads_it) {
            EXPECT_EQ(read_png(s.path("f.png")).difference(host::World::load_png(s.path("as_written.png"))), "");
        } else {
            EXPECT_THROW(read_png(s.path("f.png")), PngReadError);
        }
    }
}

// Bytes after IEND are no part of the image, for either decoder.
TEST(PngDirectReader, TakesAFileWithBytesAfterItsEnd) {
    Scratch s;
    write_fixture(s.path("f.png"), Fixture{}, 37, 29);
    std::vector<uint8_t> bytes = load(s.path("f.png"));
    bytes.insert(bytes.end(), {'t', 'a', 'i', 'l'});
    save(s.path("f.png"), bytes);
    host::World world;
    ASSERT_TRUE(read_png_directly(s.path("f.png"), world));
    EXPECT_EQ(world.difference(host::World::load_png(s.path("f.png"))), "");
}

// A header claiming more than an image may have is refused as it is read,
// by either decoder, saying the size: a few bytes must not cost gigabytes.
TEST(PngDirectReader, HeaderClaimingAHugeImageIsRefusedUpFront) {
    Scratch s;
    auto grey = [] { Fixture f; f.color_type = PNG_COLOR_TYPE_GRAY; return f; }();
    const struct {
        Fixture fixture;  // RGB is the direct reader's, grey libpng's
        uint32_t width, height;
        const char* reason;
    } cases[] = {
        {Fixture{}, 100000, 100000, "the image is 100000 x 100000 pixels, more than the 32767 a side may have"},
        {Fixture{}, 30000, 30000, "the image is 30000 x 30000 pixels (3433 MiB), more than the 268435456 (1024 MiB)"},
        {grey, 16385, 16384, "the image is 16385 x 16384 pixels (1024 MiB), more than the 268435456"},
        {grey, 1, 40000, "the image is 1 x 40000 pixels, more than the 32767 a side may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        write_fixture(s.path("f.png"), c.fixture, 5, 3);
        std::vector<uint8_t> bytes = load(s.path("f.png"));
        put32(bytes, 16, c.width);
        put32(bytes, 20, c.height);
        fix_crc(bytes, 8);
        save(s.path("f.png"), bytes);
        try {
            read_png(s.path("f.png"));
            ADD_FAILURE() << "decoded";
        } catch (const PngReadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(image_size_problem(16384, 16384), "");  // the largest taken
    EXPECT_EQ(image_size_problem(32767, 8192), "");

    // In a render, a sequence's frame (decoded by a worker) is named, as an input failure.
    write_fixture(s.path("f.png"), Fixture{}, 5, 3);
    std::vector<uint8_t> bytes = load(s.path("f.png"));
    put32(bytes, 16, 30000);
    put32(bytes, 20, 30000);
    fix_crc(bytes, 8);
    save(s.path("seq.1.png"), bytes);
    RunResult run = run_renderer(s, {"--input", "seq.%d.png", "--frames", "1-1", "--script", "0", "--overwrite"});
    EXPECT_EQ(run.exit_code, 5) << run.err;
    EXPECT_NE(run.err.find("input image '" + s.path("seq.1.png") + "' cannot be decoded: the image is 30000 x 30000"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace varnu::render::testing
