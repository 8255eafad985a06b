// The renderer end to end: project file or flags in, frames out, pixels
// checked where they carry the result.
#include "renderer_run.h"
#include "test_card.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace varnu::render::testing {
namespace {

// The console text off, so that only the script draws.
const std::vector<std::string> kQuiet = {"--set", "82=false", "--set", "84=false"};

// The first list is taken by value, so the additions go to a copy and the caller's list stays as
// it was.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(Renderer, ScriptThatDrawsNothingGivesTheTestCard) {
    Scratch s;
    RunResult run = run_renderer(s, with({"--script", "0", "--frames", "0-1", "--card", "64x48"}, kQuiet));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // No output folder is given, so its name comes from the script number, in two digits.
    EXPECT_EQ(s.files("out/vrpy00"), (std::vector<std::string>{"frame_0000.png", "frame_0001.png"}));
    host::World frame = load(s, "out/vrpy00/frame_0001.png");
    // An exact match with no tolerance: neither the plugin nor writing and reading the PNG may
    // alter a pixel.
    EXPECT_EQ(frame.difference(make_test_card(64, 48)), "");
    EXPECT_NE(run.err.find("wrote 2 of 2 frames"), std::string::npos) << run.err;
}

TEST(Renderer, BuiltInExampleDrawsOverTheTestCardAndCanBeRunAgain) {
    Scratch s;
    // There is no --card flag, so the frames have the default size of 640 x 360, checked below.
    std::vector<std::string> args = {"--example", "1", "--frames", "0-2", "--overwrite"};
    RunResult run = run_renderer(s, args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(s.files("out/example01").size(), 3u);
    host::World frame = load(s, "out/example01/frame_0002.png");
    EXPECT_EQ(frame.width(), 640);
    EXPECT_EQ(frame.height(), 360);
    // Asks only that some channel of some pixel moved by more than 100 of 255, so the test does
    // not depend on exactly what the example draws.
    EXPECT_GT(frame.max_channel_difference(make_test_card(640, 360)), 100);
    run = run_renderer(s, args);  // --overwrite lets the same command run again
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// A project file with an input image, keyframes, a colour, a point and a
// mask, read back from the blocks that the probe script paints.
TEST(Renderer, ProjectFileSettingsReachTheScript) {
    Scratch s;
    host::World plate(100, 80, PF_Pixel{255, 0, 0, 90});
    plate.save_png(s.path("plate.png"));
    std::string text = R"({
      "input": "plate.png", "frames": "0-4",
      "script": {"folder": ")" + kArtistChoice + R"(", "file": 1},
      "params": {"float 0": {"keys": [[0, 0], [4, 100]]}, "float 7": 24, "color 0": "#ff8000",
                 "point 0": [40, 30], "82": false, "84": false,
                 "path 0": {"closed": true, "vertices": [[10, 10], [60, 10],
                            {"x": 30, "y": 50, "in": [20, 50], "out": [40, 50]}]}}
    })";
    s.write("shot.json", text);
    RunResult run = run_renderer(s, {"shot.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    host::World frame = load(s, "out/shot/frame_0002.png");
    ASSERT_EQ(frame.width(), 100);
    EXPECT_NEAR(frame.at(1, 1).red, 128, 1);       // float 0 halfway along its keys
    EXPECT_EQ(frame.at(5, 1).red, 2);              // frame number
    EXPECT_EQ(frame.at(5, 1).green, 255);          // time = frame / 24
    EXPECT_EQ(frame.at(9, 1).red, 4);              // closed mask of 3 vertices: 4 points
    EXPECT_EQ(frame.at(9, 1).green, 255);
    PF_Pixel block = frame.at(44, 34);             // the 8 x 8 block at point 0
    EXPECT_EQ(block.red, 255);
    EXPECT_EQ(block.green, 128);
    EXPECT_EQ(block.blue, 0);
    EXPECT_EQ(frame.at(60, 60).blue, 90);          // the plate elsewhere
    EXPECT_EQ(load(s, "out/shot/frame_0004.png").at(1, 1).red, 255);
}

TEST(Renderer, DownsampleRendersSmallerInFullResolutionUnits) {
    Scratch s;
    // "float 7" repeats 30000/1001 as a decimal, so that the script's time check uses the same
    // rate as the renderer. The point is given in units of the full 200 x 100 card.
    RunResult run = run_renderer(s, with({"--script", "1", "--frames", "3", "--card", "200x100",
                                    "--downsample", "2", "--rate", "29.97", "--set", "float 7=29.97002997",
                                    "--set", "point 0=[100,50]", "--set", "color 0=[0,0,255]"},
                                   kQuiet));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    host::World frame = load(s, "out/vrpy01/frame_0003.png");
    EXPECT_EQ(frame.width(), 100);
    EXPECT_EQ(frame.height(), 50);
    EXPECT_EQ(frame.at(3, 1).red, 3);     // frame 3 ...
    EXPECT_EQ(frame.at(3, 1).green, 255); // ... at 3003/30000 s
    // Point (100, 50) in full-resolution units is pixel (50, 25); the block is 4 pixels wide.
    EXPECT_EQ(frame.at(51, 26).blue, 255);
    // Halving 8 leaves a block from 50 to 53 across and 25 to 28 down. This pixel lies before it
    // and the next one beyond it, so a block of the full 8 pixels, which would reach 57, is
    // caught.
    EXPECT_NE(frame.at(48, 23).blue, 255);
    EXPECT_NE(frame.at(55, 30).blue, 255);
}

// The banner once, and again when it changes (here the script does, at
// frame 6); each frame's own lines after its number; output the plug-in
// cut marked; --console=errors keeps only the stderr halves.
TEST(Renderer, ConsolePrintsTheBannerOnceThenEachFramesLines) {
    Scratch s;
    std::vector<std::string> args = {"--script", "3", "--frames", "4-6", "--set", "70={\"keys\":[[5,3],[6,7]]}"};
    RunResult run = run_renderer(s, with(args, {"--console"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string banner_end = "executing: " VARNU_TEST_ARTIST_FOLDER "/vrpy03.py\n";
    size_t at = run.out.find(banner_end);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Welcome to varnu_python"), 0u) << run.out;
    std::string after = run.out.substr(at + banner_end.size());
    EXPECT_EQ(after.substr(0, after.find("Welcome")),
              "frame 4: probe says frame 4\nframe 4 stderr: probe warns on frame 4\n"
              "frame 5: probe says frame 5\nframe 5 stderr: probe warns on frame 5\n");
    EXPECT_NE(run.out.find("executing: " VARNU_TEST_ARTIST_FOLDER "/vrpy07.py\nframe 6: line 000 of"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frame 6: [cut: the plug-in keeps about the first 8800 characters"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("line 499"), std::string::npos) << "the plug-in did cut";

    run = run_renderer(s, with(args, {"--console=errors", "--overwrite"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "frame 4 stderr: probe warns on frame 4\nframe 5 stderr: probe warns on frame 5\n");
    run = run_renderer(s, with(args, {"--overwrite"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(Renderer, ListParamsShowsWhatThePluginRegistered) {
    Scratch s;
    RunResult run = run_renderer(s, {"--list-params"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("index  id"), std::string::npos) << run.out;
    // Both parameters named "stdout", with their ids, and the popup's choices.
    EXPECT_NE(run.out.find("4      82  checkbox"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("5      83  point"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 \"" + kArtistChoice + "\", 2 \"built-in examples\""), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("stamp time point"), std::string::npos) << run.out;

    run = run_renderer(s, {"--about"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("varnu python"), std::string::npos) << run.out;
}

TEST(Renderer, DryRunPrintsSettingsThatRenderTheSame) {
    Scratch s;
    // This first run writes the reference frame. The dry run after it uses the same flags and
    // needs no --overwrite although that frame exists.
    RunResult run = run_renderer(s, with({"--script", "1", "--frames", "2", "--card", "32x32",
                                    "--set", "float 0=50", "--set", "1=25"}, kQuiet));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    run = run_renderer(s, with({"--script", "1", "--frames", "2", "--card", "32x32", "--set",
                                "float 0=50", "--set", "1=25", "--dry-run"}, kQuiet));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The whole of standard output must be valid JSON, so nothing else may be printed there.
    // ordered_json keeps the keys in their printed order when they are dumped again below.
    auto settings = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(settings["params"]["float 0"], 25);  // id 1 is float 0: the later setting wins
    // The --script flag appears under the name of the parameter it sets, so the printed file needs
    // no flags to give the same frame.
    EXPECT_EQ(settings["params"]["file: vrpy##.py"], 1);
    EXPECT_TRUE(s.files("out/vrpy01").size() == 1u) << "a dry run writes nothing";
    // A second folder keeps both frames for the comparison and avoids the refusal to replace
    // existing ones.
    settings["output"]["folder"] = "again";
    s.write("again.json", settings.dump(2));
    run = run_renderer(s, {"again.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(load(s, "again/frame_0002.png"), load(s, "out/vrpy01/frame_0002.png"));
    // 25 of 100 scaled to a byte is 63.75. This shows that the later setting was the one rendered;
    // 50 would give about 128.
    EXPECT_NEAR(load(s, "again/frame_0002.png").at(1, 1).red, 64, 1);
}

// The compression level changes the file, never the frame; --null renders
// (the script runs: its console shows) and leaves no trace on disk.
TEST(Renderer, CompressionLevelsGiveTheSamePixelsAndNullWritesNothing) {
    Scratch s;
    auto args = with({"--example", "1", "--frames", "1", "--card", "160x90"}, {});
    for (const char* level : {"0", "9"}) {
        RunResult run = run_renderer(s, with(args, {"--png-compression", level, "--output", level}));
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    EXPECT_EQ(load(s, "0/frame_0001.png").difference(load(s, "9/frame_0001.png")), "");
    EXPECT_GT(std::filesystem::file_size(s.path("0/frame_0001.png")),
              2 * std::filesystem::file_size(s.path("9/frame_0001.png")));

    RunResult run = run_renderer(s, {"--script", "3", "--frames", "4-6", "--null", "--console",
                                     "--output", "none"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("probe says frame 6"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("rendered 3 of 3 frames"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(s.path("none")));
    run = run_renderer(s, {"--null", "--video", "v.mp4"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("cannot also write a video"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace varnu::render::testing
