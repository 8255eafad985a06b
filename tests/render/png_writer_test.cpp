// The renderer's PNG writer read back with cairo's decoder (the one
// users' tools and the scripts' own loads go through), the renderer's
// reader against that decoder over every kind of PNG file, and the
// background encoders.
#include "failure.h"
#include "frame_writer.h"
#include "png_direct_reader.h"
#include "png_file.h"
#include "png_reader.h"
#include "renderer_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

namespace varnu::render::testing {
namespace {

namespace fs = std::filesystem;

// Every alpha with channels from 0 up to it (all valid premultiplied values
// at the edges and between), two padding bytes per row.
host::World every_alpha() {
    host::World w(256, 9, 4 * 256 + 8);
    for (int a = 0; a < 256; ++a)
        for (int y = 0; y < 9; ++y) {
            auto c = [&](int k) { return uint8_t(a * ((y + k) % 9) / 8); };
            w.at(a, y) = PF_Pixel{uint8_t(a), c(0), c(3), c(6)};
        }
    return w;
}

// Opaque: the RGB path. Gradients and noise, so that every filter has work.
host::World opaque_frame() {
    host::World w(197, 61);
    uint32_t seed = 12345;
    for (int y = 0; y < w.height(); ++y)
        for (int x = 0; x < w.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            w.at(x, y) = PF_Pixel{255, uint8_t(x), uint8_t(y * 4), uint8_t(seed >> 24)};
        }
    return w;
}

// level, filter, piece bytes, threads compressing the pieces at once
using Case = std::tuple<int, PngFilter, size_t, int>;

class PngWriter : public ::testing::TestWithParam<Case> {};

// Opaque frames come back exactly; translucent ones exactly as cairo's own
// writer brings them back (straight alpha loses what premultiplication
// cannot hold, in the same way on both sides). In pieces too: of a row
// each, fewer rows than the 32 KiB before them, more threads than pieces.
TEST_P(PngWriter, CairoDecodesWhatCairosWriterWould) {
    auto [level, filter, piece_bytes, threads] = GetParam();
    Scratch s;
    PngScratch scratch;
    for (const host::World& world : {every_alpha(), opaque_frame()}) {
        write_png(s.path("ours.png"), world, {level, filter, piece_bytes, threads}, scratch);
        world.save_png(s.path("cairo.png"));
        host::World ours = host::World::load_png(s.path("ours.png"));
        EXPECT_EQ(ours.difference(host::World::load_png(s.path("cairo.png"))), "");
        // libpng does not hold the stream to its checksum; the direct reader
        // takes only a file whose every checksum and length is right.
        host::World strict;
        EXPECT_TRUE(read_png_directly(s.path("ours.png"), strict));
        EXPECT_EQ(strict.difference(ours), "");
        if (world.at(0, 0).alpha == 255) {
            EXPECT_EQ(ours.difference(world), "");
        }
    }
}

constexpr size_t kWhole = kPngPieceBytes;
INSTANTIATE_TEST_SUITE_P(LevelsAndFilters, PngWriter,
                         ::testing::Values(Case{1, PngFilter::up, kWhole, 1}, Case{0, PngFilter::none, kWhole, 1},
                                           Case{9, PngFilter::adaptive, kWhole, 1},
                                           Case{6, PngFilter::paeth, kWhole, 1}, Case{3, PngFilter::sub, kWhole, 1},
                                           Case{2, PngFilter::average, kWhole, 1},
                                           Case{1, PngFilter::up, 10000, 4}, Case{0, PngFilter::none, 3000, 3},
                                           Case{9, PngFilter::adaptive, 20000, 2}, Case{6, PngFilter::paeth, 1, 8},
                                           Case{2, PngFilter::average, 1, 100}));

// The bytes are the pixels' and the settings', never the threads': a frame
// cut into pieces comes out the same from one thread as from many, with
// the default cut (this frame makes two pieces) and one of a row a piece.
TEST(PngWriter, ThreadsShareThePiecesWithoutChangingABit) {
    EXPECT_EQ(png_piece_rows(7681, kPngPieceBytes), 274);  // 1920 RGBA pixels: a 1080p frame in 4 pieces
    EXPECT_EQ(png_piece_rows(100, 1), 1);
    EXPECT_EQ(png_piece_rows(100, 0), 1);
    host::World grain(700, 1000);
    uint32_t seed = 7;
    for (int y = 0; y < grain.height(); ++y)
        for (int x = 0; x < grain.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t a = uint8_t(128 + (seed >> 25));
            grain.at(x, y) = PF_Pixel{a, uint8_t(x * a / 1024), uint8_t(y * a / 1024), uint8_t((seed >> 8) % (a + 1))};
        }
    for (size_t piece_bytes : {kPngPieceBytes, size_t(1)}) {
        std::vector<uint8_t> one, many;
        encode_png(grain, {1, PngFilter::up, piece_bytes, 1}, one);
        for (int threads : {2, 3, 16}) {
            encode_png(grain, {1, PngFilter::up, piece_bytes, threads}, many);
            EXPECT_TRUE(one == many) << threads << " threads, pieces of " << piece_bytes << " bytes";
        }
    }
}

std::string bytes_of(const Scratch& s, const std::string& file) {
    std::ifstream in(s.path(file), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Checksums of a delivery hold across the ways it can be rendered: one
// process, four, and a farm's three chunks write the same bytes. The frames
// are large enough to be cut into pieces and for a memory budget that
// holds only a few of them, which is where the encoders share a frame.
TEST(PngWriter, OneProcessJobsAndChunksWriteTheSameBytes) {
    Scratch s;
    std::vector<std::string> common = {"--example", "1", "--card", "2560x1440", "--frames", "0-7"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    RunResult run = run_renderer(s, with({"--output", "one"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    run = run_renderer(s, with({"--output", "jobs", "--jobs", "4"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* chunk : {"1/3", "2/3", "3/3"}) {
        run = run_renderer(s, with({"--output", "farm", "--chunk", chunk}));
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    for (int f = 0; f <= 7; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", f);
        std::string one = bytes_of(s, "one" + std::string(name));
        ASSERT_GT(one.size(), 0u) << name;
        EXPECT_TRUE(one == bytes_of(s, "jobs" + std::string(name))) << "--jobs 4" << name;
        EXPECT_TRUE(one == bytes_of(s, "farm" + std::string(name))) << "--chunk" << name;
    }
}

TEST(PngWriterErrors, SayWhyAndLeaveNothingTruncatedBehind) {
    Scratch s;
    PngScratch scratch;
    host::World frame(4, 4);
    EXPECT_THROW(write_png(s.path("no/such/folder.png"), frame, {}, scratch), std::runtime_error);
    EXPECT_THROW(write_png(s.path("empty.png"), host::World(), {}, scratch), std::runtime_error);
    EXPECT_THROW(write_png(s.path("level.png"), frame, {10}, scratch), std::runtime_error);
    try {
        write_png("/dev/full", frame, {}, scratch);
        ADD_FAILURE() << "a full device took the frame";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()), "");
    }
}

struct Kind {
    const char* name;
    int color_type, depth;
    bool interlaced, transparency;
};

// A file of `kind` with pseudo-random samples (every bit pattern is a valid
// sample, and with a full palette a valid index), written with libpng.
void write_kind(const std::string& path, const Kind& kind, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    int channels = kind.color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                   : kind.color_type == PNG_COLOR_TYPE_RGB     ? 3
                   : kind.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                               : 1;
    size_t row_bytes = (size_t(width) * channels * kind.depth + 7) / 8;
    std::vector<uint8_t> bytes(row_bytes * height);
    uint32_t seed = 99;
    for (auto& b : bytes) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) rows.push_back(bytes.data() + y * row_bytes);
    std::vector<png_color> palette(256);
    std::vector<png_byte> alphas(256);
    for (int i = 0; i < 256; ++i) {
        palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
        alphas[i] = uint8_t(i * 37);
    }
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, kind.depth, kind.color_type,
                     kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        if (kind.color_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_PLTE(png, info, palette.data(), 1 << kind.depth);
            if (kind.transparency) png_set_tRNS(png, info, alphas.data(), 1 << kind.depth, nullptr);
        } else if (kind.transparency) {
            png_color_16 key{};
            key.red = key.green = key.blue = key.gray = 1;  // a sample value that occurs
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
    } else {
        ADD_FAILURE() << "libpng refused the fixture " << kind.name;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST(PngReader, GivesWhatCairosDecoderGivesForEveryKindOfFile) {
    const Kind kinds[] = {
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {"rgb16 keyed", PNG_COLOR_TYPE_RGB, 16, false, true},
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
        {"grey4 keyed", PNG_COLOR_TYPE_GRAY, 4, false, true},
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"grey-alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"grey-alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
        {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
        {"palette8 with alpha", PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {"rgb8 interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
        {"rgba8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
    };
    Scratch s;
    for (const Kind& kind : kinds) {
        write_kind(s.path("kind.png"), kind, 37, 29);
        EXPECT_EQ(read_png(s.path("kind.png")).difference(host::World::load_png(s.path("kind.png"))), "")
            << kind.name;
    }
}

// A kept world takes each frame of a sequence in its own memory while the
// size stays, and is made anew when it changes; the pixels are the file's.
TEST(PngReader, DecodesIntoAKeptWorldOfTheSameSize) {
    const Kind rgba = {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false};
    const Kind grey = {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false};
    Scratch s;
    host::World kept;
    write_kind(s.path("a.png"), rgba, 37, 29);
    read_png_into(s.path("a.png"), kept);
    const void* memory = kept.def().data;
    write_kind(s.path("b.png"), grey, 37, 29);
    read_png_into(s.path("b.png"), kept);
    EXPECT_EQ(kept.def().data, memory);
    EXPECT_EQ(kept.difference(host::World::load_png(s.path("b.png"))), "");
    write_kind(s.path("c.png"), rgba, 20, 10);
    read_png_into(s.path("c.png"), kept);
    EXPECT_EQ(kept.difference(host::World::load_png(s.path("c.png"))), "");
}

// Frames go through more encoders than one, every file is whole and holds
// its own frame, and each is reported written once.
TEST(FrameWriter, WritesEveryFrameOnceWithItsOwnPixels) {
    Scratch s;
    std::set<int> written;
    {
        FrameWriter writer({1}, 3);
        for (int f = 0; f < 20; ++f) {
            host::World& world = writer.next_world();
            world = host::World(33, 17, PF_Pixel{255, uint8_t(f), uint8_t(2 * f), 7});
            writer.submit(f, s.path("f" + std::to_string(f) + ".png"));
            for (auto [w, out_of_memory] : writer.write_encoded()) EXPECT_TRUE(written.insert(w).second) << w;
        }
        for (auto [w, out_of_memory] : writer.finish()) EXPECT_TRUE(written.insert(w).second) << w;
    }
    EXPECT_EQ(written.size(), 20u);
    EXPECT_EQ(s.files(".").size(), 20u);  // no temporary left beside them
    for (int f = 0; f < 20; ++f)
        EXPECT_EQ(load(s, "f" + std::to_string(f) + ".png").at(32, 16).green, 2 * f) << f;
}

// A render thread that writes nothing between frames (as behind a slow
// disk) lets frames pile up to what the budget holds and never beyond: two
// at least, one more than the encoders at most. Each file still holds its
// own frame.
TEST(FrameWriter, HoldsNoMoreFramesThanItsBudget) {
    const size_t pixels = host::World(64, 32).bytes().size();
    struct Case {
        size_t budget;
        int held;
    };
    for (auto [budget, held] : {Case{0, 2}, Case{pixels * 7 / 2, 3}, Case{size_t(1) << 30, 5}}) {
        Scratch s;
        int most = 0;
        {
            FrameWriter writer({1}, 4, budget);
            for (int f = 0; f < 12; ++f) {
                writer.next_world() = host::World(64, 32, PF_Pixel{255, uint8_t(f), uint8_t(3 * f), 7});
                most = std::max(most, writer.worlds());
                writer.submit(f, s.path("f" + std::to_string(f) + ".png"));
            }
            EXPECT_EQ(writer.finish().size(), 12u);  // each reported once, by the frames written on the way too
        }
        EXPECT_EQ(most, held) << "budget " << budget;
        ASSERT_EQ(s.files(".").size(), 12u);
        for (int f = 0; f < 12; ++f)
            EXPECT_EQ(load(s, "f" + std::to_string(f) + ".png").at(63, 31).green, 3 * f) << f;
    }
}

// A file that cannot be written and a frame that cannot be encoded both
// reach the render thread as output errors naming the frame; after an
// encoding failure no more frames are taken.
TEST(FrameWriter, FailuresReachTheRenderThreadAsOutputErrors) {
    Scratch s;
    auto expect_output_error = [](auto&& call, const char* said) {
        try {
            call();
            ADD_FAILURE() << "no error for " << said;
        } catch (const RenderError& e) {
            EXPECT_EQ(e.kind(), Failure::output);
            EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
        }
    };
    FrameWriter writer({1}, 2);
    writer.next_world() = host::World(8, 8);
    writer.submit(7, s.path("missing/f7.png"));
    expect_output_error([&] { writer.finish(); }, "frame 7 cannot be written to");
    writer.next_world() = host::World();  // nothing to encode
    writer.submit(8, s.path("f8.png"));
    expect_output_error([&] { writer.finish(); }, "frame 8 cannot be written to");
    expect_output_error([&] { writer.next_world(); }, "frame 8");
    EXPECT_EQ(s.files(".").size(), 0u);
}

}  // namespace
}  // namespace varnu::render::testing
