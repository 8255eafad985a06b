// --still: one frame into one named file, whole or not at all.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace varnu::render::testing {
namespace {

std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::vector<std::string> kShot = {"--example", "2", "--card", "64x36"};

std::vector<std::string> shot(std::vector<std::string> more) {
    std::vector<std::string> args = kShot;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(Still, OneFrameIntoOneNamedFile) {
    Scratch s;
    ASSERT_EQ(run_renderer(s, shot({"--frames", "10-14", "--output", "range"})).exit_code, 0);
    const std::string frame = bytes(s.path("range/frame_0012.png"));
    ASSERT_FALSE(frame.empty());

    RunResult run = run_renderer(s, shot({"--still", "12", "--output", "shots/poster.png"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has(run.err, "wrote 1 of 1 frames in")) << run.err;
    EXPECT_TRUE(has(run.err, " to shots/poster.png\n")) << run.err;
    EXPECT_EQ(bytes(s.path("shots/poster.png")), frame) << "the frame a range renders";
    EXPECT_EQ(s.files("shots"), std::vector<std::string>{"poster.png"}) << "nothing hidden left beside it";

    // The usual overwrite rule.
    run = run_renderer(s, shot({"--still", "13", "--output", "shots/poster.png"}));
    EXPECT_EQ(run.exit_code, 6);
    EXPECT_TRUE(has(run.err, "'shots/poster.png' already exists; pass --overwrite to replace it")) << run.err;
    EXPECT_EQ(bytes(s.path("shots/poster.png")), frame);
    run = run_renderer(s, shot({"--still", "13", "--output", "shots/poster.png", "--overwrite"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(bytes(s.path("shots/poster.png")), bytes(s.path("range/frame_0013.png")));

    // From a project file, relative to its folder; an --output folder takes
    // the still as any frame.
    s.write("job/shot.json", R"({"script": {"folder": 2, "file": 2}, "test_card": {"width": 64, "height": 36},
                                 "frames": "0-47", "still": {"frame": 12, "file": "poster.png"}})");
    run = run_renderer(s, {"job/shot.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(bytes(s.path("job/poster.png")), frame);
    run = run_renderer(s, {"job/shot.json", "--output", "folder"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(s.files("folder"), std::vector<std::string>{"frame_0012.png"});
}

TEST(Still, MistakesAreRefused) {
    Scratch s;
    s.write("jpeg.json", R"({"still": {"frame": 3, "file": "poster.jpg"}})");
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char* said;
    } cases[] = {
        {shot({"--still", "3", "--frames", "0-9"}), 2, "--still renders one frame: give it or --frames, not both"},
        {shot({"--still", "3", "--chunk", "1/2"}), 2, "--chunk is for a range of frames, not a still"},
        {shot({"--still", "3", "--video", "clip.mp4"}), 2, "a still is one PNG, so it cannot also write a video"},
        {shot({"--still", "x"}), 2, "--still 'x' must be a whole number"},
        {{"jpeg.json"}, 3, "jpeg.json: 'still.file' must name a .png file"},
    };
    for (const auto& c : cases) {
        RunResult run = run_renderer(s, c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.said << ": " << run.err;
        EXPECT_TRUE(has(run.err, c.said)) << run.err;
    }
}

}  // namespace
}  // namespace varnu::render::testing
