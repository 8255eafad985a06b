// The saturating conversions every arbitrary number goes through.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "varnu_conversions.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Conversions, TruncToInt32TruncatesTowardZeroAndSaturates) {
    struct {
        double in;
        int32_t out;
    } cases[] = {
        {0.0, 0},          {1.9, 1},           {-1.9, -1},
        {kNaN, 0},         {kInf, INT32_MAX},  {-kInf, INT32_MIN},
        {2147483646.9, 2147483646},            {2147483647.0, INT32_MAX},
        {1e300, INT32_MAX},                    {-2147483647.9, -2147483647},
        {-2147483648.0, INT32_MIN},            {-1e300, INT32_MIN},
    };
    for (auto& c : cases) EXPECT_EQ(truncToInt32(c.in), c.out) << c.in;
}

TEST(Conversions, ClampToInt32HoldsWideIntegersToTheRange) {
    struct {
        int64_t in;
        int32_t out;
    } cases[] = {
        {0, 0}, {-7, -7}, {INT32_MAX, INT32_MAX}, {int64_t(INT32_MAX) + 1, INT32_MAX},
        {INT32_MIN, INT32_MIN}, {int64_t(INT32_MIN) - 1, INT32_MIN}, {INT64_MAX, INT32_MAX},
        {INT64_MIN, INT32_MIN},
    };
    for (auto& c : cases) EXPECT_EQ(clampToInt32(c.in), c.out) << c.in;
}

TEST(Conversions, TruncToByteTruncatesAndHoldsToABytesRange) {
    struct {
        float in;
        int out;
    } cases[] = {
        {0.0f, 0},   {0.99f, 0},     {1.0f, 1},       {254.99f, 254}, {255.0f, 255},
        {-0.5f, 0},  {-1e30f, 0},    {1e30f, 255},    {float(kNaN), 0},
        {float(kInf), 255},          {float(-kInf), 0},
    };
    for (auto& c : cases) EXPECT_EQ(truncToByte(c.in), c.out) << c.in;
}

}  // namespace
