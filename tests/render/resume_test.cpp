// --resume: an interrupted render goes on where it stopped, and the frames
// it adds are those an uninterrupted render gives, also for a script whose
// state grows with every frame it runs.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace varnu::render::testing {
namespace {

namespace fs = std::filesystem;

// Every frame's colour counts the frames this interpreter ran: a frame run
// without those before it comes out another colour. Slow enough to be cut.
const char* kCountingScript = R"(import time
if "seen" not in globals():
    seen = 0

def vrpy_main(x):
    global seen
    seen += 1
    time.sleep(0.01)
    ctx = x.layer_out_context
    ctx.set_source_rgb((seen % 251) / 250.0, (x.frame % 7) / 6.0, 0.5)
    ctx.paint()
)";

constexpr int kFrames = 80;

std::string bytes_of(const Scratch& s, const std::string& file) {
    std::ifstream in(s.path(file), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

size_t frames_in(const Scratch& s, const std::string& folder) {
    size_t n = 0;
    for (auto& f : s.files(folder)) n += f.rfind("frame_", 0) == 0;
    return n;
}

std::vector<std::string> args(const Scratch& s, const std::string& folder, std::vector<std::string> more) {
    std::vector<std::string> a = {"--script-file", s.path("count.py"), "--frames", "0-" + std::to_string(kFrames - 1),
                                  "--card", "32x24", "--output", folder};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

void expect_same_folder(const Scratch& s, const std::string& folder, const std::string& reference) {
    ASSERT_EQ(s.files(folder), s.files(reference));
    for (auto& f : s.files(reference)) EXPECT_EQ(bytes_of(s, folder + "/" + f), bytes_of(s, reference + "/" + f)) << f;
}

// Cut by Ctrl-C at a random moment, with one process or three (prerolled),
// and resumed with one or two, from the command line or the project file.
TEST(Resume, AfterAnInterruptTheFolderIsThatOfAnUninterruptedRender) {
    Scratch s;
    s.write("count.py", kCountingScript);
    s.write("resume.json", R"({"output": {"resume": true}})");
    RunResult whole = run_renderer(s, args(s, "one", {}));
    ASSERT_EQ(whole.exit_code, 0) << whole.err;

    std::mt19937 random(std::random_device{}());
    auto stop_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int cut = 0;
    for (int run = 0; run < 4 && std::chrono::steady_clock::now() < stop_by; ++run) {
        std::string folder = "cut" + std::to_string(run);
        std::vector<std::string> first = run % 2 ? std::vector<std::string>{"--jobs", "3", "--preroll"}
                                                 : std::vector<std::string>{};
        SCOPED_TRACE(folder + (run % 2 ? " (3 jobs)" : " (1 job)"));
        int pid = start_renderer(s, args(s, folder, first), s.path(folder + ".log"));
        for (int i = 0; i < 600 && frames_in(s, folder) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<>(0, 400)(random)));
        kill(pid, SIGINT);
        int code = wait_renderer(pid);
        ASSERT_TRUE(code == 130 || code == 0) << code;
        size_t kept = frames_in(s, folder);
        cut += kept < size_t(kFrames);

        std::vector<std::string> again = run < 2 ? std::vector<std::string>{"--resume"}
                                                 : std::vector<std::string>{"--jobs", "2"};
        std::vector<std::string> resume_args = args(s, folder, again);
        if (run >= 2) resume_args.insert(resume_args.begin(), s.path("resume.json"));
        RunResult resumed = run_renderer(s, resume_args);
        ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
        EXPECT_NE(resumed.err.find("wrote " + std::to_string(kFrames - kept) + " of " +
                                   std::to_string(kFrames - kept) + " frames"),
                  std::string::npos)
            << resumed.err;
        EXPECT_NE(resumed.err.find(std::to_string(kept) + " frames already whole were kept"), std::string::npos)
            << resumed.err;
        expect_same_folder(s, folder, "one");
    }
    EXPECT_GT(cut, 0) << "no render was cut short";
}

// A frame file that is not whole (cut short, another size, not a PNG) is
// rendered again; the whole ones are not touched, and a folder with every
// frame whole renders nothing.
TEST(Resume, DamagedFramesAreRenderedAgainAndWholeOnesKept) {
    Scratch s;
    s.write("count.py", kCountingScript);
    ASSERT_EQ(run_renderer(s, args(s, "one", {})).exit_code, 0);
    ASSERT_EQ(run_renderer(s, args(s, "cut", {})).exit_code, 0);
    std::string frame_10 = bytes_of(s, "one/frame_0010.png");
    s.write("cut/frame_0010.png", frame_10.substr(0, frame_10.size() / 2));
    fs::copy_file(s.path("one/frame_0003.png"), s.path("cut/frame_0011.png"), fs::copy_options::overwrite_existing);
    ASSERT_EQ(run_renderer(s, {"--card", "64x48", "--frames", "12", "--output", "big", "--example", "1"}).exit_code, 0);
    fs::copy_file(s.path("big/frame_0012.png"), s.path("cut/frame_0012.png"), fs::copy_options::overwrite_existing);
    s.write("cut/frame_0013.png", "not a picture");
    fs::remove(s.path("cut/frame_0079.png"));
    auto untouched = fs::last_write_time(s.path("cut/frame_0040.png"));

    RunResult resumed = run_renderer(s, args(s, "cut", {"--resume", "--overwrite"}));
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("wrote 4 of 4 frames"), std::string::npos) << resumed.err;
    for (const char* why : {"frame_0010.png' cannot be read as a PNG", "frame_0012.png' is 64x48, not 32x24",
                            "frame_0013.png' cannot be read as a PNG (not a PNG file"})
        EXPECT_NE(resumed.err.find(why), std::string::npos) << why << "\n" << resumed.err;
    EXPECT_NE(resumed.err.find("--overwrite replaces no whole frame with --resume"), std::string::npos) << resumed.err;
    // Frame 11 holds frame 3's pixels: a whole PNG of the right size, which
    // --resume cannot tell from the frame itself. It is kept.
    EXPECT_EQ(bytes_of(s, "cut/frame_0011.png"), bytes_of(s, "one/frame_0003.png"));
    fs::copy_file(s.path("one/frame_0011.png"), s.path("cut/frame_0011.png"), fs::copy_options::overwrite_existing);
    expect_same_folder(s, "cut", "one");
    EXPECT_EQ(fs::last_write_time(s.path("cut/frame_0040.png")), untouched);

    RunResult nothing = run_renderer(s, args(s, "cut", {"--resume", "--jobs", "2"}));
    ASSERT_EQ(nothing.exit_code, 0) << nothing.err;
    EXPECT_NE(nothing.err.find("wrote 0 of 0 frames"), std::string::npos) << nothing.err;
    EXPECT_NE(nothing.err.find("80 frames already whole were kept"), std::string::npos) << nothing.err;
}

TEST(Resume, WhatCannotBeResumedIsRefused) {
    Scratch s;
    s.write("video.json", R"({"output": {"video": "cut.mp4", "resume": true}})");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--resume", "--video", "cut.mp4"}, "a video cannot be resumed"},
        {{s.path("video.json")}, "a video cannot be resumed"},
        {{"--resume", "--null"}, "--resume goes on with frames written; --null writes none"},
        {{"--resume=yes"}, "--resume takes no value"},
    };
    for (const Case& c : cases) {
        RunResult run = run_renderer(s, c.args);
        EXPECT_EQ(run.exit_code, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(s.path("cut.mp4")));
}

}  // namespace
}  // namespace varnu::render::testing
