// Text set with varnu_text in several instances of one host process, side by
// side and one after another (the second reusing the first's interpreter).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frei0r_module.h"

using frei0r_test::Module;

namespace {

constexpr unsigned kWidth = 320, kHeight = 180;

struct Frame {
    std::vector<uint32_t> pixels;
    std::string err;  // what the frame said on stderr
};

constexpr double kBandIn = 0.5;  // example 8's band has slid in

void start_lower_third(const Module& module, f0r_instance_t instance) {
    module.set(instance, "script", "example8");
    module.quiet(instance);
}

// One frame of example 8 at time, with what it said on stderr.
Frame render_lower_third(const Module& module, f0r_instance_t instance, double time) {
    std::vector<uint32_t> in(size_t(kWidth) * kHeight, 0xFF808080u);
    Frame frame{std::vector<uint32_t>(in.size()), ""};
    testing::internal::CaptureStderr();
    module.update(instance, time, in.data(), frame.pixels.data());
    frame.err = testing::internal::GetCapturedStderr();
    EXPECT_NE(frame.pixels, in) << "nothing drawn at " << time;
    return frame;
}

// As a host's chain of two filters runs them: each frame through both.
TEST(TextInstances, TwoInstancesSideBySideSetTheSameText) {
    Module module(VARNU_FREI0R_TEST_MODULE);
    module.init();
    f0r_instance_t a = module.construct(kWidth, kHeight);
    f0r_instance_t b = module.construct(kWidth, kHeight);
    start_lower_third(module, a);
    start_lower_third(module, b);
    for (double time : {kBandIn, kBandIn + 0.25}) {
        Frame first = render_lower_third(module, a, time);
        Frame second = render_lower_third(module, b, time);
        EXPECT_EQ(first.err, "") << time;
        EXPECT_EQ(second.err, "") << time;
        EXPECT_EQ(first.pixels, second.pixels) << time;
    }
    module.destruct(a);
    module.destruct(b);
}

TEST(TextInstances, AnInstanceAfterAnotherSetsTheSameText) {
    Module module(VARNU_FREI0R_TEST_MODULE);
    module.init();
    f0r_instance_t a = module.construct(kWidth, kHeight);
    start_lower_third(module, a);
    Frame first = render_lower_third(module, a, kBandIn);
    module.destruct(a);
    f0r_instance_t b = module.construct(kWidth, kHeight);
    start_lower_third(module, b);
    Frame second = render_lower_third(module, b, kBandIn);
    module.destruct(b);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(first.pixels, second.pixels);
}

}  // namespace
