// The built-in examples draw the same picture at every downsample.
#include "renderer_run.h"

#include <gtest/gtest.h>

namespace varnu::render::testing {
namespace {

// The mean over colour channels of |full shrunk by 2 - half|, 0 to 255.
double mean_difference_at_half(const host::World& full, const host::World& half) {
    double total = 0;
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x) {
            auto channel = [&](auto get) {
                int sum = get(full.at(2 * x, 2 * y)) + get(full.at(2 * x + 1, 2 * y)) +
                          get(full.at(2 * x, 2 * y + 1)) + get(full.at(2 * x + 1, 2 * y + 1));
                return std::abs(sum / 4.0 - get(half.at(x, y)));
            };
            total += channel([](PF_Pixel p) { return int(p.red); }) +
                     channel([](PF_Pixel p) { return int(p.green); }) +
                     channel([](PF_Pixel p) { return int(p.blue); });
        }
    return total / (3.0 * half.width() * half.height());
}

// Example 5 draws a layer with draw(), whose surface is 1/N of its size at
// downsample N: the example makes up for it.
TEST(Examples, LayersExampleLooksTheSameAtEveryDownsample) {
    Scratch s;
    for (const char* downsample : {"1", "2"}) {
        RunResult run = run_renderer(s, {"--example", "5", "--frames", "6", "--downsample", downsample, "--set",
                                         "82=false", "--set", "84=false", "--output", std::string("ds") + downsample});
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    double difference = mean_difference_at_half(load(s, "ds1/frame_0006.png"), load(s, "ds2/frame_0006.png"));
    EXPECT_LT(difference, 6.0);
}

}  // namespace
}  // namespace varnu::render::testing
