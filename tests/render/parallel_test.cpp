// --jobs gives the frames one process gives; Ctrl-C keeps finished frames
// and leaves nothing half-written; videos go through ffmpeg.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace varnu::render::testing {
namespace {

// Compares renders split over several jobs with the same render in one process, then covers
// interruption and video. The job tests write two folders in one scratch area and compare them
// frame by frame. The interrupt test starts the renderer in the background, waits until frames
// appear, sends SIGINT and inspects what is left. The video test puts a shell script named ffmpeg
// on the PATH and reads back what that script logged.
const std::vector<std::string> kSmall = {"--card", "160x90", "--frames", "0-8"};

std::vector<std::string> args(std::vector<std::string> more) {
    std::vector<std::string> all = kSmall;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Both ends of the range are included. difference() gives an empty string for equal images, so
// comparing with "" makes a failure print what it returned.
void expect_same_frames(const Scratch& s, const std::string& a, const std::string& b, int first,
                        int last) {
    for (int f = first; f <= last; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", f);
        EXPECT_EQ(load(s, a + name).difference(load(s, b + name)), "") << "frame " << f;
    }
}

TEST(RendererJobs, StatelessScriptGivesTheSameFramesInParallel) {
    Scratch s;
    // An ASSERT, since the comparison below needs these frames as its reference.
    ASSERT_EQ(run_renderer(s, args({"--example", "2", "--output", "one"})).exit_code, 0);
    RunResult run = run_renderer(s, args({"--example", "2", "--output", "three", "--jobs", "3"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("wrote 9 of 9 frames"), std::string::npos) << run.err;
    expect_same_frames(s, "one", "three", 0, 8);
}

TEST(RendererJobs, PrerollCarriesScriptStateIntoEveryChunk) {
    Scratch s;
    ASSERT_EQ(run_renderer(s, args({"--example", "3", "--output", "one"})).exit_code, 0);
    RunResult run = run_renderer(s, args({"--example", "3", "--output", "preroll", "--jobs", "3", "--preroll"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_same_frames(s, "one", "preroll", 0, 8);
    // Without it the later chunks start from a fresh state: the first chunk
    // still matches, the others do not.
    run = run_renderer(s, args({"--example", "3", "--output", "fresh", "--jobs", "3"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Nine frames over three jobs make the chunks 0-2, 3-5 and 6-8. Frame 3 is thus the first
    // frame of the second chunk and frame 8 the last of the third.
    expect_same_frames(s, "one", "fresh", 0, 2);
    // These differences also show that the example depends on earlier frames; if it did not, the
    // match with --preroll would prove nothing.
    EXPECT_NE(load(s, "one/frame_0003.png"), load(s, "fresh/frame_0003.png"));
    EXPECT_NE(load(s, "one/frame_0008.png"), load(s, "fresh/frame_0008.png"));
}

// Two frames over two jobs give each worker one frame. Only frame 1 has an undecodable image, so
// the code 5 has to travel from that worker to the exit code of the whole run.
TEST(RendererJobs, AWorkerFailureStopsTheRenderWithItsCode) {
    Scratch s;
    host::World(16, 16).save_png(s.path("seq_0.png"));
    s.write("seq_1.png", "not a PNG");
    RunResult run = run_renderer(s, {"--input", "seq_%d.png", "--frames", "0-1", "--jobs", "2", "--script", "0"});
    EXPECT_EQ(run.exit_code, 5) << run.err;
    EXPECT_NE(run.err.find("seq_1.png' cannot be decoded"), std::string::npos) << run.err;
}

// Waits until the folder holds at least `count` frames (or a few seconds pass).
bool wait_for_frames(const Scratch& s, const std::string& folder, size_t count) {
    // 200 tries of 50 ms, so about 10 seconds at most.
    for (int i = 0; i < 200; ++i) {
        size_t frames = 0;
        // Counts names that start with "frame_"; a file still being written under another name
        // does not count.
        for (auto& f : s.files(folder)) frames += f.rfind("frame_", 0) == 0;
        if (frames >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void expect_only_finished_frames(const Scratch& s, const std::string& folder, size_t total) {
    auto files = s.files(folder);
    // If all frames were there, the signal came too late and the checks below would say nothing
    // about an interrupted run.
    EXPECT_LT(files.size(), total) << "the render was not cut short";
    for (auto& f : files) {
        EXPECT_EQ(f.rfind("frame_", 0), 0u) << "left behind: " << f;
        // A file cut short would fail to load or lack the expected corner pixel.
        EXPECT_EQ(load(s, folder + "/" + f).at(0, 0).red, 255) << f << " is not a whole frame";
    }
}

class RendererInterrupt : public ::testing::TestWithParam<int> {};

TEST_P(RendererInterrupt, KeepsFinishedFramesAndNoPartialFile) {
    Scratch s;
    int jobs = GetParam();
    // Returns with the process id while the renderer is still running, unlike run_renderer. Forty
    // frames leave work to do when the signal arrives.
    int pid = start_renderer(s, {"--script", "2", "--frames", "0-39", "--card", "64x64", "--jobs",
                                 std::to_string(jobs), "--output", "cut"},
                             s.path("log"));
    // Waiting for as many frames as there are jobs makes sure that rendering is well under way and
    // that there are finished frames to keep.
    ASSERT_TRUE(wait_for_frames(s, "cut", size_t(jobs)));
    kill(pid, SIGINT);
    // 128 plus 2, the number of SIGINT: the code a shell gives for a program ended by Ctrl-C.
    EXPECT_EQ(wait_renderer(pid), 130);
    expect_only_finished_frames(s, "cut", 40);
    std::ifstream err(s.path("log.err"));
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string text((std::istreambuf_iterator<char>(err)), {});
    EXPECT_NE(text.find("interrupted: wrote"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Processes, RendererInterrupt, ::testing::Values(1, 3));

// A stand-in for ffmpeg that records its arguments and how many bytes of
// frames it was fed, and writes the file it was asked for.
void install_fake_ffmpeg(const Scratch& s) {
    // The empty loop walks the arguments and leaves the last one, the output file, in $last. wc
    // reads standard input to its end, so the log gets the arguments on its first line and the
    // byte count on its second.
    s.write("bin/ffmpeg", "#!/bin/sh\n"
                          "echo \"$@\" > \"$FAKE_FFMPEG_LOG\"\n"
                          "for last; do :; done\n"
                          "wc -c | tr -d ' ' >> \"$FAKE_FFMPEG_LOG\"\n"
                          "echo video > \"$last\"\n");
    chmod(s.path("bin/ffmpeg").c_str(), 0755);
}

class RendererVideo : public ::testing::TestWithParam<int> {};

TEST_P(RendererVideo, FramesArePipedToFfmpegAndTheFileAppearsWhole) {
    Scratch s;
    install_fake_ffmpeg(s);
    // The scratch folder comes first so that the script is found before an installed ffmpeg; the
    // system folders stay because the script calls wc and tr.
    std::map<std::string, std::string> env = {{"PATH", s.path("bin") + ":/usr/bin:/bin"},
                                              {"FAKE_FFMPEG_LOG", s.path("ffmpeg.log")}};
    RunResult run = run_renderer(s, {"--script", "0", "--card", "32x16", "--frames", "0-5", "--rate", "29.97",
                               "--jobs", std::to_string(GetParam()), "--video", "clips/shot.mp4"},
                           env);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The final name must be the only file, so a temporary one left beside it fails the test.
    EXPECT_EQ(s.files("clips"), (std::vector<std::string>{"shot.mp4"}));
    std::ifstream log(s.path("ffmpeg.log"));
    std::string command, bytes;
    std::getline(log, command);
    std::getline(log, bytes);
    EXPECT_NE(command.find("-pix_fmt rgba -s 32x16 -framerate 30000/1001 -i -"), std::string::npos) << command;
    // Six frames of 32 x 16 pixels at 4 bytes each: 12288 bytes. With two jobs the total must be
    // the same, so no frame is lost or sent twice.
    EXPECT_EQ(bytes, std::to_string(6 * 32 * 16 * 4));
    // Existing videos too are replaced only when asked.
    run = run_renderer(s, {"--script", "0", "--card", "32x16", "--frames", "0-5", "--video", "clips/shot.mp4"}, env);
    EXPECT_EQ(run.exit_code, 6);
    EXPECT_NE(run.err.find("'clips/shot.mp4' already exists"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Processes, RendererVideo, ::testing::Values(1, 2));

}  // namespace
}  // namespace varnu::render::testing
