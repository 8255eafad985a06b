// A sequence's next frame is decoded while the current one renders, and a
// frame's sequences not decoded ahead are decoded at once: the frames are
// the ones decoding each frame on its own gives, a damaged file fails its
// own frame with the message and code it always had, and an interrupted
// render ends cleanly with decodes in flight.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace varnu::render::testing {
namespace {

// A frame unlike any other: noise seeded by its name's number and `seed`.
void write_image(const Scratch& s, const std::string& name, int number, int seed) {
    host::World w(24, 16);
    uint32_t state = uint32_t(number * 7919 + seed);
    for (int y = 0; y < w.height(); ++y)
        for (int x = 0; x < w.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t a = uint8_t(128 + (state >> 25));
            w.at(x, y) = host::premultiply(PF_Pixel{a, uint8_t(state >> 8), uint8_t(state >> 16), uint8_t(number)});
        }
    w.save_png(s.path(name));
}

// The input and three layer sequences (straight, held, absent at the end)
// and a still, for render frames 10 to 15.
void write_footage(const Scratch& s) {
    s.write("in/.keep", "");
    for (int n = 10; n <= 15; ++n) {
        write_image(s, "in/seq_" + std::to_string(n) + ".png", n, 1);
        write_image(s, "in/a_" + std::to_string(n) + ".png", n, 2);
    }
    for (int n = 100; n <= 102; ++n) {
        write_image(s, "in/b_" + std::to_string(n) + ".png", n, 3);
        write_image(s, "in/c_" + std::to_string(n) + ".png", n, 4);
    }
    write_image(s, "in/d.png", 0, 5);
}

std::vector<std::string> render_args(const std::string& out, int jobs) {
    return {"--script", "8", "--frames", "10-15", "--input", "in/seq_%d.png", "--layer", "0=in/a_%d.png",
            "--layer", "1=in/b_%d.png@99:100-102:hold", "--layer", "2=in/c_%d.png@101:101-102", "--layer",
            "3=in/d.png", "--output", out, "--jobs", std::to_string(jobs)};
}

std::string frame_name(int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", frame);
    return name;
}

// One process decodes ahead; six, with a frame each, decode every frame
// when it comes.
TEST(DecodeAhead, FramesAreTheOnesEachFrameDecodedAloneGives) {
    Scratch s;
    write_footage(s);
    RunResult ahead = run_renderer(s, render_args("ahead", 1));
    ASSERT_EQ(ahead.exit_code, 0) << ahead.err;
    RunResult alone = run_renderer(s, render_args("alone", 6));
    ASSERT_EQ(alone.exit_code, 0) << alone.err;
    for (int f = 10; f <= 15; ++f) {
        host::World frame = load(s, "ahead/" + frame_name(f));
        EXPECT_EQ(frame.difference(load(s, "alone/" + frame_name(f))), "") << "frame " << f;
        if (f > 10) {
            EXPECT_NE(frame, load(s, "ahead/" + frame_name(f - 1))) << "frame " << f;
        }
    }
}

// The line the render ended with.
std::string error_line(const std::string& err) {
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("varnu-render: ", 0) == 0) return line;
    return "";
}

// The file a frame needs is damaged: the frames before it are written, it
// and the ones after are not, and the message and code are those of a
// render that decodes every frame when it comes.
TEST(DecodeAhead, ADamagedFileFailsItsOwnFrameAsBefore) {
    struct Case {
        const char* file;
        int frame;  // the first that needs it
        const char* what;
    };
    const Case cases[] = {
        {"in/seq_13.png", 13, "input"},
        {"in/b_101.png", 12, "layer 1"},
        {"in/a_15.png", 15, "layer 0"},
        // The first frame's sequences are decoded at once, none ahead yet.
        {"in/a_10.png", 10, "layer 0"},
        {"in/seq_10.png", 10, "input"},
    };
    for (const Case& c : cases) {
        Scratch s;
        write_footage(s);
        std::string bytes;
        {
            std::ifstream whole(s.path(c.file), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(whole), {});
        }
        s.write(c.file, bytes.substr(0, bytes.size() / 2));  // cut short
        RunResult run = run_renderer(s, render_args("out", 1));
        EXPECT_EQ(run.exit_code, 5) << c.file << ": " << run.err;
        std::string line = error_line(run.err);
        EXPECT_EQ(line.rfind("varnu-render: " + std::string(c.what) + " image '", 0), 0u) << run.err;
        EXPECT_NE(line.find(std::string(c.file) + "' cannot be decoded: "), std::string::npos) << run.err;
        for (int f = 10; f <= 15; ++f)
            EXPECT_EQ(std::filesystem::exists(s.path("out/" + frame_name(f))), f < c.frame)
                << c.file << ", frame " << f;

        RunResult alone = run_renderer(s, render_args("alone", 6));
        EXPECT_EQ(alone.exit_code, run.exit_code) << alone.err;
        EXPECT_EQ(error_line(alone.err), line);
    }
}

// Ctrl-C while frames render and the next ones decode: the render ends
// with its interrupted code, keeping only whole frames.
TEST(DecodeAhead, AnInterruptedRenderEndsWithDecodesInFlight) {
    Scratch s;
    s.write("in/.keep", "");
    for (int n = 0; n < 40; ++n)
        for (const char* name : {"seq_", "a_"}) write_image(s, "in/" + std::string(name) + std::to_string(n) + ".png", n, 1);
    int pid = start_renderer(s, {"--script", "2", "--frames", "0-39", "--input", "in/seq_%d.png", "--layer",
                                 "0=in/a_%d.png", "--output", "cut"},
                             s.path("log"));
    for (int i = 0; i < 200 && s.files("cut").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGINT);
    EXPECT_EQ(wait_renderer(pid), 130);
    auto files = s.files("cut");
    EXPECT_LT(files.size(), 40u);
    for (auto& f : files) EXPECT_EQ(f.rfind("frame_", 0), 0u) << "left behind: " << f;
}

}  // namespace
}  // namespace varnu::render::testing
