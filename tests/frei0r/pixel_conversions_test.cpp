// Straight RGBA frames to premultiplied host worlds and back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pixel_conversions.h"

using varnu::adapter::straight_rgba_to_world;
using varnu::adapter::world_to_straight_rgba;
using varnu::host::World;

namespace {

uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a) { return r | g << 8 | b << 16 | a << 24; }

// Every alpha with a spread of channel values, premultiplied as the host
// means it: round(c x a / 255).
TEST(PixelConversions, PremultipliesEveryAlphaRoundedToNearest) {
    const unsigned channels[] = {0, 1, 77, 128, 200, 254, 255};
    World world(256, 7);
    std::vector<uint32_t> frame(256 * 7);
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned n = 0; n < 7; ++n) frame[n * 256 + a] = rgba(channels[n], 255 - channels[n], channels[n] / 2, a);
    straight_rgba_to_world(frame.data(), world);
    auto expect = [](unsigned c, unsigned a) { return uint8_t(std::lround(c * a / 255.0)); };
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned n = 0; n < 7; ++n) {
            PF_Pixel p = world.at(int32_t(a), int32_t(n));
            unsigned c = channels[n];
            ASSERT_EQ(p.alpha, a);
            ASSERT_EQ(p.red, expect(c, a)) << "c " << c << " a " << a;
            ASSERT_EQ(p.green, expect(255 - c, a)) << "c " << c << " a " << a;
            ASSERT_EQ(p.blue, expect(c / 2, a)) << "c " << c << " a " << a;
        }
}

// Every premultiplied value a channel can hold under every alpha comes back
// to itself through straight alpha, and opaque frames pass bit for bit.
TEST(PixelConversions, EveryPremultipliedPixelSurvivesTheRoundTrip) {
    World world(256, 256);
    for (int32_t a = 0; a < 256; ++a)
        for (int32_t c = 0; c < 256; ++c)
            world.at(c, a) = PF_Pixel{uint8_t(a), uint8_t(std::min(c, a)), uint8_t(a - std::min(c, a)), uint8_t(std::min(c, a) / 2)};
    std::vector<uint32_t> frame(256 * 256);
    world_to_straight_rgba(world, frame.data());
    World back(256, 256);
    straight_rgba_to_world(frame.data(), back);
    EXPECT_EQ(back.difference(world), "");

    for (int32_t c = 0; c < 256; ++c) {  // opaque: straight and premultiplied agree
        uint32_t p = frame[255 * 256 + size_t(c)];
        ASSERT_EQ(p, rgba(unsigned(c), unsigned(255 - c), unsigned(c / 2), 255));
    }
}

TEST(PixelConversions, FullyTransparentIsTransparentBlackAndBadPixelsClamp) {
    World world(2, 1);
    world.at(0, 0) = PF_Pixel{0, 0, 0, 0};
    world.at(1, 0) = PF_Pixel{10, 200, 5, 10};  // red above alpha
    uint32_t frame[2] = {1, 1};
    world_to_straight_rgba(world, frame);
    EXPECT_EQ(frame[0], 0u);
    EXPECT_EQ(frame[1], rgba(255, 128, 255, 10));
}

}  // namespace
