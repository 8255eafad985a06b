// Sub-frame times and their average in linear light.
#include "motion_blur.h"

#include <gtest/gtest.h>

#include <limits>

namespace varnu::render {
namespace {

host::World one_pixel(PF_Pixel px) { return host::World(1, 1, px); }

PF_Pixel average_of(std::initializer_list<PF_Pixel> samples) {
    SubframeAverage average;
    for (PF_Pixel px : samples) average.add(one_pixel(px));
    host::World out(1, 1);
    average.finish(out);
    return out.at(0, 0);
}

// Equal sub-frames give the frame back, for every premultiplied pixel: a
// still shape under blur is not changed by a byte.
TEST(SubframeAverage, EqualSubframesGiveThePixelBack) {
    host::World frame(256, 256);
    for (int a = 0; a < 256; ++a)
        for (int p = 0; p < 256; ++p) {
            uint8_t c = uint8_t(std::min(p, a));
            frame.at(p, a) = PF_Pixel{uint8_t(a), c, uint8_t(a - c), uint8_t(c / 2)};
        }
    for (int samples : {3, 64}) {
        SubframeAverage average;
        for (int i = 0; i < samples; ++i) average.add(frame);
        host::World out(256, 256);
        average.finish(out);
        EXPECT_EQ(out.difference(frame), "") << samples << " sub-frames";
    }
}

TEST(SubframeAverage, MixesInLinearLightAndKeepsColoursWithinAlpha) {
    struct Case {
        std::initializer_list<PF_Pixel> samples;
        PF_Pixel mean;
    } cases[] = {
        // Half white, half black: linear 0.5 is sRGB 188, not 128.
        {{{255, 255, 255, 255}, {255, 0, 0, 0}}, {255, 188, 188, 188}},
        // White over nothing half the time: white at half alpha, premultiplied.
        {{{255, 255, 255, 255}, {0, 0, 0, 0}}, {128, 128, 128, 128}},
        // Straight red at half alpha, opaque blue twice, nothing: alpha 638/4,
        // linear red 128/638 and blue 510/638 of it, sRGB 0.485 and 0.906.
        {{{128, 128, 0, 0}, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 0}}, {160, 78, 0, 145}},
        {{{0, 0, 0, 0}, {0, 0, 0, 0}}, {0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        PF_Pixel m = average_of(c.samples);
        EXPECT_EQ(m.alpha, c.mean.alpha);
        EXPECT_EQ(m.red, c.mean.red);
        EXPECT_EQ(m.green, c.mean.green);
        EXPECT_EQ(m.blue, c.mean.blue);
    }
}

// Centred on the frame, spread over the shutter: at 180 degrees four
// sub-frames lie at -3/16, -1/16, 1/16 and 3/16 of a frame.
TEST(SubframeClock, SubframesAreCentredOnTheFrameAndExactInHostTime) {
    SubframeClock clock(FrameRate{24, 1}, 4, 180, 100);
    const double offsets[] = {-0.1875, -0.0625, 0.0625, 0.1875};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(clock.frame_at(10, i), 10 + offsets[i]);
        EXPECT_EQ(double(clock.host_time(10, i)) / clock.time_step(), 10 + offsets[i]);
    }
    EXPECT_EQ(clock.subdivision(), 720 * 4);
    EXPECT_DOUBLE_EQ(double(clock.time_scale()) / clock.time_step(), 24.0);
    // At 360 degrees the last sub-frame still rounds to the frame's number.
    SubframeClock open(FrameRate{24, 1}, 64, 360, 100);
    EXPECT_LT(open.frame_at(10, 63), 10.5);
    EXPECT_GT(open.frame_at(10, 0), 9.5);
}

// Far frames at 23.976 do not fit 720 x N steps a frame in 32-bit host
// times: the clock takes the finest step that fits.
TEST(SubframeClock, FarFramesGetTheFinestStepThatFits) {
    FrameRate ntsc{24000, 1001};
    SubframeClock clock(ntsc, 64, 180, 100000);
    EXPECT_GE(clock.subdivision(), 20);
    EXPECT_LT(clock.subdivision(), 720 * 64);
    int64_t last = int64_t(clock.host_time(100000, 63));
    EXPECT_LE(last, std::numeric_limits<int32_t>::max());
    EXPECT_NEAR(double(last) / clock.time_step(), clock.frame_at(100000, 63), 0.5 / clock.subdivision() + 1e-9);
    EXPECT_NEAR(double(clock.host_time(-100000, 0)) / clock.time_step(), clock.frame_at(-100000, 0),
                0.5 / clock.subdivision() + 1e-9);
    // Too far for any step: every sub-frame is the frame itself, never the next.
    SubframeClock coarse(ntsc, 64, 360, 2000000);
    EXPECT_EQ(coarse.subdivision(), 1);
    for (int i : {0, 63}) EXPECT_EQ(coarse.host_time(2000000, i), 2000000 * 1001);
}

}  // namespace
}  // namespace varnu::render
