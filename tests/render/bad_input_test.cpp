// Bad input: one clear line naming the thing, an exit code per kind of
// failure, and nothing under a frame's final name.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace varnu::render::testing {
namespace {

// Runs the renderer on bad command lines and output folders, and checks its exit code, its error
// text and the files left behind. Each row of the table is a BadCase; the parameterised test lays
// out the same scratch files for all rows, runs the renderer with the row's arguments and
// environment, and looks for the row's fragments in the error line. Most rows build their
// arguments with args(), which puts the shared flags first. The last two tests cover a folder that
// already holds frames and one that cannot be written.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> expected;  // each must be in the one error line
    // The default lets a row leave the environment out; the ffmpeg row fills it, to empty the PATH
    // of programs.
    std::map<std::string, std::string> env = {};
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row by its name instead
// of its raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class RendererBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(RendererBadInput, FailsWithOneLineAndNoFrames) {
    Scratch s;
    s.write("not_an_image.png", "this is text, not a PNG");
    host::World(8, 8, PF_Pixel{255, 1, 2, 3}).save_png(s.path("seq_0.png"));
    host::World(8, 8, PF_Pixel{255, 1, 2, 3}).save_png(s.path("seq_1.png"));
    host::World(8, 8, PF_Pixel{255, 1, 2, 3}).save_png(s.path("seq_3.png"));
    s.write("syntax.json", "{\n  \"frames\": \"0-2\",\n  \"rate\" 24\n}");
    s.write("in_the_way", "a file where a folder should be");
    s.write("not_a_plugin.so", "plain text");
    std::filesystem::create_directories(s.path("folder.json"));
    mkfifo(s.path("pipe.json").c_str(), 0600);
    std::string deep(60000, '[');
    s.write("deep.json", "{\"params\": {\"float 0\": " + deep + "}}");
    s.write("nul_pattern.json", R"({"output": {"pattern": "x\u0000_%04d.png"}})");
    s.write("nul_input.json", R"({"input": "seq_%d.png\u0000.jpg"})");

    RunResult run = run_renderer(s, GetParam().args, GetParam().env);
    EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
    EXPECT_EQ(run.err.rfind("varnu-render: ", 0), 0u) << run.err;
    for (auto& text : GetParam().expected)
        EXPECT_NE(run.err.find(text), std::string::npos) << "'" << text << "' not in: " << run.err;
    EXPECT_TRUE(s.files("out/bad").empty());
}

const std::vector<std::string> kOut = {"--output", "out/bad", "--frames", "0-3", "--script", "0"};

// The row's flags go after the shared ones, so a repeated flag wins: output_not_a_folder passes a
// second --output, and its message names that folder, not out/bad.
std::vector<std::string> args(std::vector<std::string> more) {
    std::vector<std::string> all = kOut;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RendererBadInput,
    ::testing::Values(
        BadCase{"missing_input", args({"--input", "nowhere.png"}), 5, {"input image 'nowhere.png' does not exist"}},
        BadCase{"undecodable_input", args({"--input", "not_an_image.png"}), 5,
                {"input image 'not_an_image.png' cannot be decoded"}},
        BadCase{"sequence_with_gap", args({"--input", "seq_%d.png"}), 5,
                {"input sequence 'seq_%d.png' has a gap: no frame 2", "seq_2.png"}},
        BadCase{"missing_layer", args({"--layer", "2=logo.png"}), 5, {"layer 2 image 'logo.png' does not exist"}},
        BadCase{"project_syntax", args({"syntax.json"}), 3, {"syntax.json:3:11: syntax error while parsing object separator"}},
        BadCase{"project_missing", args({"nowhere.json"}), 3, {"project file 'nowhere.json' cannot be opened"}},
        BadCase{"unknown_param", args({"--set", "float 9=1"}), 4, {"--set float 9=1", "float 9"}},
        BadCase{"unknown_id", args({"--set", "9=1"}), 4, {"--set 9=1", "9"}},
        BadCase{"ambiguous_name", args({"--set", "stdout=true"}), 4, {"stdout", "82", "83"}},
        BadCase{"wrong_kind", args({"--set", "float 0=[1,2]"}), 4, {"\"float 0\" (id 1, float slider) takes a number"}},
        BadCase{"out_of_range", args({"--set", "file: vrpy##.py=150"}), 4,
                {"--set file: vrpy##.py=150: parameter \"file: vrpy##.py\" (id 70, index ",
                 "value 150 is outside its range 0 to 99"}},
        BadCase{"bad_choice", args({"--set", "folder:=elsewhere"}), 4,
                {"1 \"" + kArtistChoice + "\", 2 \"built-in examples\""}},
        BadCase{"bad_colour", args({"--set", "color 0=#12345"}), 4, {"\"color 0\"", "#rrggbb"}},
        BadCase{"layer_as_param", args({"--set", "layer 1=3"}), 4, {"is a layer"}},
        BadCase{"output_not_a_folder", args({"--output", "in_the_way/frames"}), 6,
                {"output folder 'in_the_way/frames' cannot be made"}},
        BadCase{"plugin_missing", {"--plugin", "/nowhere/effect.so"}, 7, {"/nowhere/effect.so"}},
        BadCase{"plugin_not_shared_object", {"--plugin", "not_a_plugin.so"}, 7, {"not_a_plugin.so"}},
        BadCase{"bad_flag", args({"--frame", "3"}), 2, {"unknown flag '--frame'"}},
        BadCase{"project_is_a_folder", args({"folder.json"}), 3, {"'folder.json' is not a regular file"}},
        BadCase{"project_is_a_pipe", args({"pipe.json"}), 3, {"'pipe.json' is not a regular file"}},
        BadCase{"project_is_a_device", args({"/dev/zero"}), 3, {"'/dev/zero' is not a regular file"}},
        BadCase{"deep_project", args({"deep.json"}), 3, {"deep.json:1:", "'params.float 0' nests", "deeper than 64"}},
        BadCase{"deep_set", args({"--set", "float 0=" + std::string(60000, '[')}), 4,
                {"--set float 0:1:", "nests arrays and objects deeper than 64"}},
        BadCase{"nul_in_pattern", args({"nul_pattern.json"}), 3, {"'output.pattern' holds a NUL"}},
        BadCase{"nul_in_input", args({"nul_input.json"}), 3, {"'input' holds a NUL"}},
        BadCase{"rate_rounds_to_zero", args({"--rate", "0.001"}), 2, {"frame rate '0.001'"}},
        BadCase{"pixel_aspect_rounds_to_zero", args({"--pixel-aspect", "0.00001"}), 2, {"--pixel-aspect '0.00001'"}},
        BadCase{"name_too_long", args({"--pattern", std::string(250, 'n') + "_%04d.png"}), 6,
                {"frame 0's file name", "259 bytes; at most 255 fit"}},
        BadCase{"video_without_ffmpeg", args({"--video", "clip.mp4"}), 6, {"ffmpeg", "not installed"}, {{"PATH", "/nonexistent"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RendererOutput, ExistingFramesAreReplacedOnlyWhenAsked) {
    Scratch s;
    s.write("out/vrpy00/frame_0001.png", "an older frame");
    RunResult run = run_renderer(s, {"--script", "0", "--frames", "0-2"});
    EXPECT_EQ(run.exit_code, 6);
    EXPECT_NE(run.err.find("'out/vrpy00/frame_0001.png' already exists (1 of 3 frames are there); "
                           "pass --overwrite"),
              std::string::npos)
        << run.err;
    // The old file is the middle one of three. If frames were checked one at a time while
    // rendering, frame_0000.png would be here too; the refusal must come before the first write.
    EXPECT_EQ(s.files("out/vrpy00"), (std::vector<std::string>{"frame_0001.png"}));
    run = run_renderer(s, {"--script", "0", "--frames", "0-2", "--overwrite"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The old file was plain text, so loading it as an image at the default card width of 640
    // shows that it was replaced.
    EXPECT_EQ(load(s, "out/vrpy00/frame_0001.png").width(), 640);
}

// The longest legal name renders: its temporary name is cut to fit.
TEST(RendererOutput, LongestNamesRender) {
    Scratch s;
    std::string pattern = std::string(246, 'n') + "%04d.png";  // 255 bytes a frame
    RunResult run = run_renderer(s, {"--script", "0", "--frames", "0-1", "--card", "16x16", "--pattern", pattern});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(s.files("out/vrpy00").size(), 2u);
}

TEST(RendererInput, WholeNumbersMayBeWrittenAsDecimals) {
    Scratch s;
    s.write("decimals.json", R"({"rate": 24.0, "layer_start": 3.0, "frames": {"first": 1.0, "last": 4.0},
                                "params": {"folder:": 2.0, "82": 1.0, "color 0": [255.0, 0, 0]}})");
    RunResult run = run_renderer(s, {"decimals.json", "--dry-run"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\"rate\": \"24\""), std::string::npos) << run.out;
    run = run_renderer(s, {"--rate", "25.0", "--dry-run"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\"rate\": \"25\""), std::string::npos) << run.out;
}

// One render at a time in a folder; what a dead render left is no obstacle.
TEST(RendererOutput, ASecondRenderIntoTheSameFolderIsRefused) {
    Scratch s;
    s.write("shared/.frame_0009.png.4000000.partial", "left by a render that died");
    std::vector<std::string> slow = {"--script", "2", "--card", "16x16", "--frames", "0-99", "--output", "shared"};
    int first = start_renderer(s, slow, s.path("first"));
    for (int i = 0; i < 200 && s.files("shared").size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto files = s.files("shared");
    EXPECT_EQ(std::count(files.begin(), files.end(), ".frame_0009.png.4000000.partial"), 0);
    RunResult second = run_renderer(s, {"--script", "0", "--card", "16x16", "--frames", "200", "--output", "shared"});
    EXPECT_EQ(second.exit_code, 6) << second.err;
    EXPECT_NE(second.err.find("output folder 'shared' is in use by another render"), std::string::npos) << second.err;
    kill(first, SIGKILL);
    wait_renderer(first);
    second = run_renderer(s, {"--script", "0", "--card", "16x16", "--frames", "200", "--output", "shared"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
}

TEST(RendererOutput, ReadOnlyFolderIsReported) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    Scratch s;
    s.write("locked/keep", "");
    chmod(s.path("locked").c_str(), 0555);
    RunResult run = run_renderer(s, {"--script", "0", "--frames", "0", "--output", "locked"});
    // Write permission comes back before any check runs, since files in a folder without it cannot
    // be deleted.
    chmod(s.path("locked").c_str(), 0755);
    EXPECT_EQ(run.exit_code, 6);
    EXPECT_NE(run.err.find("output folder 'locked' cannot be written"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace varnu::render::testing
