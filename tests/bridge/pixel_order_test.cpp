#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge/pixel_order.h"

namespace {

std::vector<uint8_t> countingBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 37 + 11);
    return bytes;
}

struct Routine {
    const char* name;
    ReversePixelsFunction reverse;
    bool runs_here;
};

bool hasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

class ReversePixels : public ::testing::TestWithParam<Routine> {};

// Every length around the vector widths, at every byte misalignment.
TEST_P(ReversePixels, MatchesPlainRoutineForEveryLengthAndAlignment) {
    const Routine& routine = GetParam();
    if (!routine.runs_here) GTEST_SKIP() << "this processor lacks " << routine.name;
    for (size_t offset = 0; offset < 4; ++offset) {
        for (size_t count = 0; count <= 37; ++count) {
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
    std::vector<uint8_t> bytes = countingBytes(4 * 29);
    std::vector<uint8_t> expected(bytes.size());
    reversePixelsPlain(bytes.data(), expected.data(), 29);
    routine.reverse(bytes.data(), bytes.data(), 29);
    EXPECT_EQ(expected, bytes);
}

INSTANTIATE_TEST_SUITE_P(Routines, ReversePixels,
                         ::testing::Values(Routine{"plain", reversePixelsPlain, true},
                                           Routine{"ssse3", reversePixelsSsse3, hasSsse3()},
                                           Routine{"avx2", reversePixelsAvx2, hasAvx2()},
                                           Routine{"best", bestReversePixels(), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReversePixelsPlain, TurnsHostOrderIntoCairoOrder) {
    const uint8_t host[4] = {0x80, 0x10, 0x20, 0x30};  // alpha, red, green, blue
    uint8_t cairo[4];
    reversePixelsPlain(host, cairo, 1);
    uint32_t word;
    std::memcpy(&word, cairo, 4);
    EXPECT_EQ(word, 0x80102030u);  // alpha in the top byte, blue in the lowest
}

TEST(SwizzleWorld, ReversesEveryPixelAndLeavesRowPaddingAlone) {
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
            size_t expected_at = i < 4 * width ? size_t(y) * rowbytes + (i / 4) * 4 + 3 - i % 4 : at;
            ASSERT_EQ(bytes[at], original[expected_at]) << "row " << y << " byte " << i;
        }
    }
    swizzleWorld(&world);
    EXPECT_EQ(bytes, original);
}

TEST(SwizzleWorld, LeavesEmptyWorldsUntouched) {
    std::vector<uint8_t> bytes = countingBytes(64);
    std::vector<uint8_t> original = bytes;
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
