// --chunk K/N, as the tasks of a render farm's job array run it: each task
// writes only its chunk into the shared folder, --preroll makes a stateful
// script's frames those of one process, and the folder's locks keep a task
// from meeting another of its own chunk or a whole render.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace varnu::render::testing {
namespace {

std::string bytes_of(const Scratch& s, const std::string& file) {
    std::ifstream in(s.path(file), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> pngs(const Scratch& s, const std::string& folder) {
    std::vector<std::string> out;
    for (auto& f : s.files(folder))
        if (f.size() > 4 && f.substr(f.size() - 4) == ".png" && f[0] != '.') out.push_back(f);
    return out;
}

// Example 3 carries its particles from frame to frame.
TEST(Chunk, TasksWriteTheirChunksAndPrerollGivesTheFramesOfOneProcess) {
    Scratch s;
    std::vector<std::string> common = {"--example", "3", "--frames", "0-10", "--card", "96x64"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    ASSERT_EQ(run_renderer(s, with({"--output", "one"})).exit_code, 0);
    // Started together, as a job array's tasks are.
    std::vector<int> tasks;
    for (int k = 1; k <= 3; ++k)
        tasks.push_back(start_renderer(s, with({"--chunk", std::to_string(k) + "/3", "--preroll", "--output", "farm"}),
                                       s.path("task" + std::to_string(k))));
    for (int pid : tasks) EXPECT_EQ(wait_renderer(pid), 0);
    ASSERT_EQ(pngs(s, "farm"), pngs(s, "one"));
    for (auto& f : pngs(s, "one")) EXPECT_EQ(bytes_of(s, "farm/" + f), bytes_of(s, "one/" + f)) << f;

    RunResult run = run_renderer(s, with({"--chunk", "2/3", "--output", "alone"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(pngs(s, "alone"), (std::vector<std::string>{"frame_0004.png", "frame_0005.png", "frame_0006.png",
                                                           "frame_0007.png"}));
    EXPECT_NE(run.err.find("wrote 4 of 4 frames"), std::string::npos) << run.err;
    EXPECT_NE(bytes_of(s, "alone/frame_0005.png"), bytes_of(s, "one/frame_0005.png"))
        << "without --preroll the chunk starts the particles afresh";
}

TEST(Chunk, ATaskMeetsNeitherItsOwnChunkNorAWholeRender) {
    Scratch s;
    std::vector<std::string> slow = {"--script", "2", "--card", "16x16", "--frames", "0-59", "--output", "shared"};
    auto chunk = [&](const char* which) {
        std::vector<std::string> args = slow;
        args.insert(args.end(), {"--chunk", which});
        return args;
    };
    s.write("shared/.frame_0003.png.4000000.partial", "left by a task of chunk 1 that died");
    s.write("shared/.frame_0040.png.4000001.partial", "chunk 2's, being written");
    int first = start_renderer(s, chunk("1/2"), s.path("first"));
    for (int i = 0; i < 200 && pngs(s, "shared").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto files = s.files("shared");
    EXPECT_EQ(std::count(files.begin(), files.end(), ".frame_0003.png.4000000.partial"), 0) << "its own chunk's";
    EXPECT_EQ(std::count(files.begin(), files.end(), ".frame_0040.png.4000001.partial"), 1) << "another chunk's";

    RunResult again = run_renderer(s, chunk("1/2"));
    EXPECT_EQ(again.exit_code, 6);
    EXPECT_NE(again.err.find("chunk 1/2 of output folder 'shared' is in use by another render"), std::string::npos)
        << again.err;
    RunResult whole = run_renderer(s, slow);
    EXPECT_EQ(whole.exit_code, 6);
    EXPECT_NE(whole.err.find("output folder 'shared' is in use by another render"), std::string::npos) << whole.err;
    RunResult other = run_renderer(s, {"--script", "0", "--card", "16x16", "--frames", "0-59", "--output", "shared",
                                       "--chunk", "2/2"});
    EXPECT_EQ(other.exit_code, 0) << other.err;
    kill(first, SIGKILL);
    wait_renderer(first);
}

TEST(Chunk, BadChunksAreRefused) {
    Scratch s;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--chunk", "3/2"}, "--chunk K '3' must be a whole number from 1 to 2"},
        {{"--chunk", "0/4"}, "--chunk K '0' must be a whole number from 1 to 4"},
        {{"--chunk", "2"}, "--chunk '2' must be K/N"},
        {{"--chunk", "1/60"}, "48 frames make at most that many chunks"},
        {{"--chunk", "1/2", "--video", "c.mp4"}, "--chunk writes PNG frames"},
    };
    for (auto& [args, said] : cases) {
        RunResult run = run_renderer(s, args);
        EXPECT_EQ(run.exit_code, 2) << said;
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace varnu::render::testing
