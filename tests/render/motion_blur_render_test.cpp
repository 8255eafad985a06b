// Motion blur end to end: the smear a moving shape leaves, frames without
// blur unchanged, and the timeline a script sees.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace varnu::render::testing {
namespace {

const std::vector<std::string> kQuiet = {"--set", "82=false", "--set", "84=false"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The columns of row y that hold any alpha: [first, last].
std::pair<int, int> covered(const host::World& frame, int y) {
    int first = -1, last = -1;
    for (int x = 0; x < frame.width(); ++x)
        if (frame.at(x, y).alpha > 0) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

// Bars 20 pixels wide moving 100 pixels a frame, one by a keyed point, one
// by the time: the shutter's share of a frame is the smear, centred where
// the unblurred frame draws the bar.
TEST(MotionBlur, AMovingBarSmearsOverTheShuttersShareOfItsMove) {
    const std::vector<std::string> base = with({"--script", "41", "--frames", "2", "--card", "640x20", "--set",
                                                R"(point 0={"keys":[[0,[100,0]],[4,[500,0]]]})"},
                                               kQuiet);
    struct Case {
        const char* shutter;
        double smear;
    } cases[] = {{"180", 50}, {"90", 25}, {"360", 100}};
    for (auto& c : cases) {
        Scratch s;
        RunResult run = run_renderer(s, with(base, {"--motion-blur", "64", "--shutter", c.shutter}));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        host::World frame = load(s, "out/vrpy41/frame_0002.png");
        // Frame 2: the keyed bar at 300, the timed one at 200.
        for (auto [row, left] : {std::pair{5, 300}, std::pair{15, 200}}) {
            auto [first, last] = covered(frame, row);
            EXPECT_NEAR(last - first + 1 - 20, c.smear, 1) << "shutter " << c.shutter << ", row " << row;
            EXPECT_NEAR((first + last + 1) / 2.0, left + 10, 1) << "shutter " << c.shutter << ", row " << row;
        }
        // Each column is covered for the bar's width of the smear's span:
        // the alpha is the sub-frames' mean coverage.
        EXPECT_NEAR(frame.at(300 + 10, 5).alpha, 255 * 20 / c.smear, 1) << "shutter " << c.shutter;
    }
}

// One sample is no blur: the same bytes, whatever the shutter. A still
// picture (example 3's particles advance once a frame) is the same under
// blur, byte for byte, frame after frame.
TEST(MotionBlur, OneSampleAndStillSubframesGiveTheFramesWithoutBlur) {
    Scratch s;
    const std::vector<std::string> example = {"--example", "3", "--frames", "0-5"};
    ASSERT_EQ(run_renderer(s, with(example, {"--output", "plain"})).exit_code, 0);
    RunResult one = run_renderer(s, with(example, {"--output", "one", "--motion-blur", "1", "--shutter", "90"}));
    ASSERT_EQ(one.exit_code, 0) << one.err;
    RunResult blurred = run_renderer(s, with(example, {"--output", "blurred", "--motion-blur", "4"}));
    ASSERT_EQ(blurred.exit_code, 0) << blurred.err;
    for (int frame = 0; frame <= 5; ++frame) {
        std::string name = "/frame_000" + std::to_string(frame) + ".png";
        std::string plain = bytes_of(s.path("plain" + name));
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(bytes_of(s.path("one" + name)), plain) << "frame " << frame;
        EXPECT_EQ(bytes_of(s.path("blurred" + name)), plain) << "frame " << frame;
    }
}

// The script's "timeline" lines of a render, in order.
std::vector<std::string> timeline_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        auto at = line.find(": timeline ");
        if (at != std::string::npos) lines.push_back(line.substr(at + 2));
    }
    return lines;
}

// The composition's frames and rate, whatever part a render takes; the
// sub-frames count on one frame number, their times spread.
TEST(MotionBlur, ScriptsSeeTheirSubframeAndTheComposition) {
    Scratch s;
    s.write("shot.json", R"({"frames": "10-40", "rate": 23.976})");
    const std::vector<std::string> script = with({"--script", "41", "--card", "8x4", "--console"}, kQuiet);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{"--frames", "5"}, {"timeline 5 0.208333 0 1 5 5 24.0"}},
        // The chunk renders frames 2 and 3 of the composition 0 to 3.
        {{"--frames", "0-3", "--chunk", "2/2", "--rate", "25"},
         {"timeline 2 0.08 0 1 0 3 25.0", "timeline 3 0.12 0 1 0 3 25.0"}},
        // 12 at 23.976 is 0.5005 s; sub-frames at -1/6, 0 and 1/6 of a frame
        // of 1001/24000 s (x.time has six decimals).
        {{"shot.json", "--frames", "12", "--motion-blur", "3", "--shutter", "180"},
         {"timeline 12 0.493549 0 3 10 40 23.976023976023978",
          "timeline 12 0.5005 1 3 10 40 23.976023976023978",
          "timeline 12 0.507451 2 3 10 40 23.976023976023978"}},
    };
    for (auto& c : cases) {
        RunResult run = run_renderer(s, with(with(script, c.args), {"--null"}));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(timeline_lines(run.out), c.lines) << run.out;
    }
}

}  // namespace
}  // namespace varnu::render::testing
