#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/pixel_order.h"

namespace {

// 37 is odd, so the values repeat only after 256 bytes. Neighbouring bytes always differ, and a
// byte moved to a wrong place nearby is noticed.
std::vector<uint8_t> countingBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 37 + 11);
    return bytes;
}

// When runs_here is false the tests must skip before they call reverse, because an unsupported
// instruction would end the whole process.
struct Routine {
    const char* name;
    ReversePixelsFunction reverse;
    bool runs_here;
};

// Every kernel set built here, and the one chosen.
std::vector<Routine> routines() {
    std::vector<Routine> all;
    for (size_t i = 0; i < kPixelKernelCount; ++i)
        all.push_back({kPixelKernels[i].name, kPixelKernels[i].reverse, kPixelKernels[i].available()});
    all.push_back({"best", bestReversePixels(), true});
    return all;
}

class ReversePixels : public ::testing::TestWithParam<Routine> {};

// Every length around the vector widths, at every byte misalignment.
TEST_P(ReversePixels, MatchesPlainRoutineForEveryLengthAndAlignment) {
    const Routine& routine = GetParam();
    if (!routine.runs_here) GTEST_SKIP() << "this processor lacks " << routine.name;
    for (size_t offset = 0; offset < 4; ++offset) {
        for (size_t count = 0; count <= 37; ++count) {
            // The pixels end at offset + 4 * count, so even offset 3 leaves 5 spare bytes behind
            // them. Together with the bytes before the offset they must keep 0xEE in both buffers.
            std::vector<uint8_t> source = countingBytes(4 * count + 8);
            std::vector<uint8_t> expected(source.size(), 0xEE);
            std::vector<uint8_t> actual(source.size(), 0xEE);
            reversePixelsPlain(source.data() + offset, expected.data() + offset, count);
            routine.reverse(source.data() + offset, actual.data() + offset, count);
            ASSERT_EQ(expected, actual) << routine.name << " count " << count << " offset " << offset;
        }
    }
}

TEST_P(ReversePixels, WorksInPlace) {
    const Routine& routine = GetParam();
    if (!routine.runs_here) GTEST_SKIP() << "this processor lacks " << routine.name;
    // 29 pixels are three groups of 8 and a rest of 5, or seven groups of 4 and a rest of 1, so
    // both vector widths get a tail.
    std::vector<uint8_t> bytes = countingBytes(4 * 29);
    std::vector<uint8_t> expected(bytes.size());
    // Has to come before the routine under test, which overwrites its own source.
    reversePixelsPlain(bytes.data(), expected.data(), 29);
    routine.reverse(bytes.data(), bytes.data(), 29);
    EXPECT_EQ(expected, bytes);
}

INSTANTIATE_TEST_SUITE_P(Routines, ReversePixels, ::testing::ValuesIn(routines()),
                         [](const auto& info) { return std::string(info.param.name); });

// The portable set is the last, and it is the plain routine.
TEST(PixelKernels, ThePortableSetRunsEverywhere) {
    const PixelKernels& portable = kPixelKernels[kPixelKernelCount - 1];
    EXPECT_STREQ(portable.name, "plain");
    EXPECT_EQ(portable.reverse, &reversePixelsPlain);
    EXPECT_TRUE(portable.available());
}

// The first set this processor runs is chosen, unless the environment asks
// for the portable one (CI runs the whole suite once more that way).
TEST(PixelKernels, TheFirstSetThatRunsHereIsChosenUnlessPortableIsForced) {
    const char* forced = std::getenv("VARNU_PORTABLE_KERNELS");
    const PixelKernels* expected = &kPixelKernels[kPixelKernelCount - 1];
    if (forced == nullptr || std::strcmp(forced, "1") != 0) {
        for (size_t i = kPixelKernelCount; i-- > 0;)
            if (kPixelKernels[i].available()) expected = &kPixelKernels[i];
    }
    EXPECT_EQ(chosenPixelKernels(), expected) << chosenPixelKernels()->name;
}

TEST(PixelKernels, VarnuPortableKernelsForcesThePortableSet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The choice is made once per process: a fresh one makes it under the variable.
    setenv("VARNU_PORTABLE_KERNELS", "1", 1);
    EXPECT_EXIT(std::exit(std::strcmp(chosenPixelKernels()->name, "plain") == 0 ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    unsetenv("VARNU_PORTABLE_KERNELS");
}

TEST(ReversePixelsPlain, TurnsHostOrderIntoCairoOrder) {
    const uint8_t host[4] = {0x80, 0x10, 0x20, 0x30};  // alpha, red, green, blue
    uint8_t cairo[4];
    reversePixelsPlain(host, cairo, 1);
    uint32_t word;
    // Read as a little-endian word, the reversed bytes 30 20 10 80 give 0x80102030. memcpy makes
    // the word without an unaligned or aliased read.
    std::memcpy(&word, cairo, 4);
    EXPECT_EQ(word, 0x80102030u);  // alpha in the top byte, blue in the lowest
}

TEST(SwizzleWorld, ReversesEveryPixelAndLeavesRowPaddingAlone) {
    // 5 pixels take 20 bytes and the padding 12, so a row is 32 bytes long.
    const int32_t width = 5, height = 3, rowbytes = 4 * width + 12;
    std::vector<uint8_t> bytes = countingBytes(size_t(rowbytes) * height);
    std::vector<uint8_t> original = bytes;
    PF_LayerDef world{};
    world.data = reinterpret_cast<PF_Pixel*>(bytes.data());
    world.rowbytes = rowbytes;
    world.width = width;
    world.height = height;
    swizzleWorld(&world);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t i = 0; i < rowbytes; ++i) {
            size_t at = size_t(y) * rowbytes + i;
            // Within a pixel, byte k comes from byte 3 - k. For i = 5 that is pixel 1, byte 1, so
            // the source is 4 + 3 - 1 = 6. Bytes 20 to 31 of a row are padding and are expected to
            // stay as they were.
            size_t expected_at = i < 4 * width ? size_t(y) * rowbytes + (i / 4) * 4 + 3 - i % 4 : at;
            ASSERT_EQ(bytes[at], original[expected_at]) << "row " << y << " byte " << i;
        }
    }
    // Reversing twice gives the original order back.
    swizzleWorld(&world);
    EXPECT_EQ(bytes, original);
}

// Row by row with the plain routine: what every row routine must give.
std::vector<uint8_t> plainRows(const std::vector<uint8_t>& source, size_t source_offset,
                               int32_t source_rowbytes, size_t destination_size,
                               size_t destination_offset, int32_t destination_rowbytes,
                               int32_t width, int32_t height) {
    std::vector<uint8_t> expected(destination_size, 0xEE);
    for (int32_t y = 0; y < height; ++y) {
        reversePixelsPlain(source.data() + source_offset + size_t(y) * source_rowbytes,
                           expected.data() + destination_offset + size_t(y) * destination_rowbytes,
                           size_t(width));
    }
    return expected;
}

struct RowsCase {
    int32_t width, height, source_padding, destination_padding;
    size_t source_offset, destination_offset;  // bytes past a 64-byte boundary
};

class StreamingRows : public ::testing::TestWithParam<RowsCase> {};

// Rows that start anywhere against the 32-byte boundary the streaming stores
// need, with tails shorter than a vector, and padding left alone.
void expectStreamingRowsMatch(const PixelKernels& kernels, const RowsCase& c) {
    int32_t source_rowbytes = 4 * c.width + c.source_padding;
    int32_t destination_rowbytes = 4 * c.width + c.destination_padding;
    size_t destination_size = c.destination_offset + size_t(destination_rowbytes) * c.height + 64;
    std::vector<uint8_t> source = countingBytes(c.source_offset + size_t(source_rowbytes) * c.height + 64);
    std::vector<uint8_t> actual(destination_size + 64, 0xEE);
    // Offsets count from a 64-byte boundary inside the vector.
    size_t align = (64 - (reinterpret_cast<uintptr_t>(actual.data()) & 63)) & 63;
    std::vector<uint8_t> expected =
        plainRows(source, c.source_offset, source_rowbytes, destination_size,
                  c.destination_offset, destination_rowbytes, c.width, c.height);
    kernels.stream_rows(source.data() + c.source_offset, source_rowbytes,
                        actual.data() + align + c.destination_offset, destination_rowbytes,
                        c.width, c.height);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), actual.begin() + align)) << kernels.name;
    EXPECT_TRUE(std::all_of(actual.begin(), actual.begin() + align,
                            [](uint8_t b) { return b == 0xEE; }));
}

// The same for the in-place reversal that leaves a copy: source's rows are
// reversed in place, destination gets the reversed rows, padding stays.
void expectStreamingRowsWithCopyMatch(const PixelKernels& kernels, const RowsCase& c) {
    int32_t rowbytes = 4 * c.width + c.source_padding;
    int32_t copy_rowbytes = 4 * c.width + c.destination_padding;
    size_t copy_size = c.destination_offset + size_t(copy_rowbytes) * c.height + 64;
    std::vector<uint8_t> pixels = countingBytes(c.source_offset + size_t(rowbytes) * c.height + 64);
    std::vector<uint8_t> expected_copy = plainRows(pixels, c.source_offset, rowbytes, copy_size,
                                                   c.destination_offset, copy_rowbytes, c.width, c.height);
    std::vector<uint8_t> expected_pixels = pixels;
    for (int32_t y = 0; y < c.height; ++y) {
        uint8_t* row = expected_pixels.data() + c.source_offset + size_t(y) * rowbytes;
        reversePixelsPlain(row, row, size_t(c.width));
    }
    std::vector<uint8_t> copy(copy_size + 64, 0xEE);
    size_t align = (64 - (reinterpret_cast<uintptr_t>(copy.data()) & 63)) & 63;
    kernels.stream_rows_with_copy(pixels.data() + c.source_offset, rowbytes,
                                  copy.data() + align + c.destination_offset, copy_rowbytes,
                                  c.width, c.height);
    EXPECT_TRUE(pixels == expected_pixels) << kernels.name;
    EXPECT_TRUE(std::equal(expected_copy.begin(), expected_copy.end(), copy.begin() + align))
        << kernels.name;
}

TEST_P(StreamingRows, MatchPlainRoutineAndLeavePaddingAlone) {
    const RowsCase& c = GetParam();
    bool streamed = false;
    for (size_t k = 0; k < kPixelKernelCount; ++k) {
        const PixelKernels& kernels = kPixelKernels[k];
        if (!kernels.available()) continue;
        if (kernels.stream_rows != nullptr) expectStreamingRowsMatch(kernels, c);
        if (kernels.stream_rows_with_copy != nullptr) expectStreamingRowsWithCopyMatch(kernels, c);
        streamed = streamed || kernels.stream_rows != nullptr || kernels.stream_rows_with_copy != nullptr;
    }
    if (!streamed) GTEST_SKIP() << "no streaming routine runs on this processor";
}

// A destination offset of 28 leaves one pixel before the 32-byte boundary, and an offset of 4
// leaves seven. With 33 pixels and 52 bytes of padding a row is 184 bytes, no multiple of 32, so
// the alignment changes from row to row. The last two cases have no pixels and must write nothing.
INSTANTIATE_TEST_SUITE_P(
    Geometries, StreamingRows,
    ::testing::Values(RowsCase{1, 3, 0, 0, 0, 0}, RowsCase{7, 5, 0, 0, 0, 0},
                      RowsCase{8, 4, 0, 0, 0, 0}, RowsCase{33, 6, 0, 0, 4, 4},
                      RowsCase{33, 6, 12, 52, 1, 12}, RowsCase{64, 3, 52, 4, 3, 28},
                      RowsCase{101, 9, 4, 0, 2, 20}, RowsCase{5, 4, 0, 0, 0, 8},
                      RowsCase{0, 4, 0, 0, 0, 0}, RowsCase{4, 0, 0, 0, 0, 0}));

// A frame large enough for the streaming path, padded and off the boundary,
// through the routine the bridge calls.
TEST(ReversePixelRows, LargeCopyMatchesPlainRoutine) {
    // About 4.2 million bytes of pixels. 1283 is 160 * 8 + 3, so each row ends in a part of a
    // vector, and the two paddings differ so that mixing up the row lengths shows.
    const int32_t width = 1283, height = 821, source_rowbytes = 4 * width + 52,
                  destination_rowbytes = 4 * width + 12;
    std::vector<uint8_t> source = countingBytes(size_t(source_rowbytes) * height + 4);
    size_t destination_size = size_t(destination_rowbytes) * height + 8;
    std::vector<uint8_t> expected = plainRows(source, 4, source_rowbytes, destination_size, 4,
                                              destination_rowbytes, width, height);
    std::vector<uint8_t> actual(destination_size, 0xEE);
    reversePixelRows(source.data() + 4, source_rowbytes, actual.data() + 4, destination_rowbytes,
                     width, height);
    EXPECT_TRUE(expected == actual);
}

TEST(SwizzleWorld, LeavesEmptyWorldsUntouched) {
    std::vector<uint8_t> bytes = countingBytes(64);
    std::vector<uint8_t> original = bytes;
    // Negative sizes count as empty. Converted to size_t, a width of -1 would become an enormous
    // pixel count and run far out of the 64-byte buffer.
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-1, 4}, {4, -2}}) {
        PF_LayerDef world{};
        world.data = reinterpret_cast<PF_Pixel*>(bytes.data());
        world.rowbytes = 16;
        world.width = w;
        world.height = h;
        swizzleWorld(&world);
        EXPECT_EQ(bytes, original) << w << " x " << h;
    }
}

}  // namespace
