// The command line: flags over the project file, in order.
#include "command_line.h"
#include "failure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace varnu::render {
namespace {

// Feeds argument lists to parse_command_line and checks what comes out, without rendering a frame.
// effective() goes one step further and returns the project in which the file's settings and the
// flags are combined. The tests for actions and worker flags read the parsed command line
// directly, and bad arguments must throw a RenderError of the usage kind.
Project effective(std::vector<std::string> args) {
    return parse_command_line(args).effective_project();
}

TEST(CommandLine, FlagsOverrideTheProjectFile) {
    std::string path = testing::TempDir() + "/cli_project.json";
    std::ofstream(path) << R"({"frames": "0-9", "rate": 25, "render": {"downsample": 2},
                               "params": {"float 0": 1}})";
    Project p = effective({path, "--frames", "3-5", "--downsample=3x1", "--rate", "23.976",
                           "--set", "float 0=2.5", "--set", "folder:=built-in examples",
                           "--overwrite", "--layer", "2=bg.png", "--png-compression", "9", "--null"});
    EXPECT_EQ(p.frames, (FrameRange{3, 5}));
    EXPECT_EQ(p.downsample_x, 3);
    EXPECT_EQ(p.downsample_y, 1);
    EXPECT_EQ(p.rate, (FrameRate{24000, 1001}));
    EXPECT_TRUE(p.overwrite);
    EXPECT_EQ(p.layers[2], "bg.png");
    EXPECT_EQ(p.png_compression, 9);
    EXPECT_TRUE(p.discard);
    ASSERT_EQ(p.params.size(), 3u);
    EXPECT_EQ(p.params[1].key, "float 0");  // the later setting, applied after the file's
    EXPECT_EQ(p.params[1].value, 2.5);
    EXPECT_EQ(p.params[2].value, "built-in examples");  // not JSON: kept as text
    std::remove(path.c_str());
}

// The destination is the command line's when it names one: PNG frames, a
// video or nothing, whatever the project file chose.
TEST(CommandLine, DestinationFlagsWinOverTheProjectFile) {
    std::string video = testing::TempDir() + "/cli_video.json", null = testing::TempDir() + "/cli_null.json";
    std::ofstream(video) << R"({"output": {"folder": "frames", "video": "clip.mp4"}})";
    std::ofstream(null) << R"({"output": {"folder": "frames", "null": true}})";
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> video;  // a video's file name, or none
        bool discard;
    } cases[] = {
        {{video}, "clip.mp4", false},
        {{video, "--output", "elsewhere"}, std::nullopt, false},
        {{video, "--null"}, std::nullopt, true},
        {{video, "--video", ""}, std::nullopt, false},
        {{video, "--video", "other.mov", "--output", "elsewhere"}, "other.mov", false},
        {{null}, std::nullopt, true},
        {{null, "--output", "elsewhere"}, std::nullopt, false},
        {{null, "--video", "other.mov"}, "other.mov", false},
        {{null, "--output", "elsewhere", "--null"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        std::string args;
        for (auto& a : c.args) args += " " + a;
        SCOPED_TRACE(args);
        Project p = effective(c.args);
        EXPECT_EQ(p.video ? std::optional(std::filesystem::path(*p.video).filename().string()) : std::nullopt, c.video);
        EXPECT_EQ(p.discard, c.discard);
    }
    std::remove(video.c_str());
    std::remove(null.c_str());
}

// Settings that change nothing say so, one line each; the ones that do say nothing.
TEST(CommandLine, SettingsWithoutEffectAreSaid) {
    std::string preroll = testing::TempDir() + "/cli_preroll.json";
    std::ofstream(preroll) << R"({"preroll": true, "jobs": 2})";
    auto notes = [](std::vector<std::string> args) {
        CommandLine cl = parse_command_line(args);
        std::string all;
        for (auto& note : settings_notes(cl, cl.effective_project())) all += note + "\n";
        return all;
    };
    const struct {
        std::vector<std::string> args;
        std::string said;  // every line, in order
    } cases[] = {
        {{"--preroll"}, "--preroll has no effect without --jobs N or --chunk K/N: one process runs every frame in order\n"},
        {{"--preroll", "--jobs", "2"}, ""},
        {{"--preroll", "--chunk", "1/2"}, ""},
        {{preroll}, ""},
        {{preroll, "--jobs", "1"}, preroll + ": 'preroll' has no effect without --jobs N or --chunk K/N: one process "
                                             "runs every frame in order\n"},
        {{"--video", "a.mp4", "--output", "o", "--crf", "20"},
         "--output has no effect with a video: the frames go into 'a.mp4' (--video \"\" writes PNG frames instead)\n"},
        {{"--crf", "20", "--pix-fmt", "yuv444p"},
         "--crf has no effect without a video (--video FILE)\n--pix-fmt has no effect without a video (--video FILE)\n"},
        {{"--null", "--output", "o", "--overwrite"},
         "--output has no effect with --null: nothing is written\n--overwrite has no effect with --null: nothing is "
         "written\n"},
        {{"--card", "8x8", "--input", "a.png"}, "--card has no effect with an input image: the test card is not used\n"},
        {{"--preview-port", "8000"}, "--preview-port has no effect without --preview\n"},
        {{"--preview-port", "8000", "--preview"}, ""},
        {{"--resume", "--overwrite"},
         "--overwrite replaces no whole frame with --resume: only missing or damaged frames are rendered\n"},
        {{"--contact-sheet", "2x2", "--pattern", "a%d.png"},
         "--pattern has no effect with --contact-sheet: one image is written\n"},
        {{"--set", "float 0={\"keys\": [[0, 1], [24, 2], [12, 3]]}"},
         "--set float 0={\"keys\": [[0, 1], [24, 2], [12, 3]]}: keys are not in frame order (frame 12 follows 24); "
         "they are taken in frame order\n"},
        {{"--set", "float 0={\"keys\": [[0, 1], [24, 2]]}", "--output", "o", "--overwrite"}, ""},
    };
    for (const auto& c : cases) {
        std::string args;
        for (auto& a : c.args) args += " " + a;
        EXPECT_EQ(notes(c.args), c.said) << args;
    }
    std::remove(preroll.c_str());
}

TEST(CommandLine, ExampleChoosesTheBuiltInFolderAndNamesTheOutput) {
    Project p = effective({"--example", "3"});
    // The flag is shorthand for two parameters: id 71, the folder popup, set to its second choice,
    // and id 70, the file number, set to 3.
    ASSERT_EQ(p.params.size(), 2u);
    EXPECT_EQ(p.params[0].key, "71");
    EXPECT_EQ(p.params[0].value, 2);
    EXPECT_EQ(p.params[1].key, "70");
    EXPECT_EQ(p.params[1].value, 3);
    EXPECT_EQ(effective_output_folder(p), "out/example03");
}

TEST(CommandLine, ActionsAndWorkerFlags) {
    EXPECT_EQ(parse_command_line({"--list-params"}).action, Action::list_params);
    EXPECT_EQ(parse_command_line({"--about"}).action, Action::about);
    EXPECT_EQ(parse_command_line({"p.json", "--dry-run"}).action, Action::dry_run);
    // What the supervisor hands a worker reads back whole, skipped and kept
    // frames too, negative ones and runs among them.
    WorkerAssignment a{{8, 15}, 0, {3, 9}, "/tmp/x/w1", {}};
    EXPECT_EQ(parse_command_line(assignment_flags(a)).worker, a);
    a.keep = {-3, -2, -1, 0, 9, 11, 12, 13};
    a.skip = {10, 4};
    EXPECT_EQ(parse_command_line(assignment_flags(a)).worker, a);
    EXPECT_THROW(parse_command_line({"--worker", "0-9", "--worker-keep", "5-3"}), RenderError);
    EXPECT_FALSE(parse_command_line({"--frames", "0-3"}).worker);
    EXPECT_EQ(parse_command_line({"--frames", "-5--1"}).action, Action::render);
    EXPECT_EQ(effective({"--frames", "-5--1"}).frames, (FrameRange{-5, -1}));
}

// A setting keyed by a label is keyed by the labelled parameter: the file's
// with the file's labels, the command line's with the labels in effect once
// every flag is applied (the last for each key).
TEST(CommandLine, SettingsMayNameALabel) {
    std::string path = testing::TempDir() + "/cli_labels.json";
    std::ofstream(path) << R"({"labels": {"float 0": "speed", "point 0": "emitter"},
                               "params": {"emitter": [1, 2]}})";
    Project p = effective({path, "--set", "speed=3", "--label", "point 0=source", "--label", "float 1=emitter",
                           "--set", "emitter=4", "--set", "float 2=5"});
    ASSERT_EQ(p.params.size(), 4u);
    EXPECT_EQ(p.params[0].key, "point 0") << "the file's 'emitter', though --label moved that label";
    EXPECT_EQ(p.params[0].origin, path + " params.emitter") << "written as it was";
    EXPECT_EQ(p.params[1].key, "float 0");
    EXPECT_EQ(p.params[1].origin, "--set speed=3");
    EXPECT_EQ(p.params[2].key, "float 1");
    EXPECT_EQ(p.params[3].key, "float 2");
    ASSERT_EQ(p.labels.size(), 4u);
    EXPECT_EQ(p.labels[3].origin, "--label float 1=emitter");
    std::remove(path.c_str());
}

TEST(CommandLine, BadFlagsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {{"--fast"}, "unknown flag '--fast'"},
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "a-b"}, "frame range 'a-b'"},
        {{"--jobs", "0"}, "--jobs '0' must be a whole number from 1 to 256"},
        {{"--downsample", "2x0"}, "--downsample '0'"},
        {{"--layer", "7=x.png"}, "--layer '7=x.png' must be N=FILE"},
        {{"--set", "float 0"}, "--set 'float 0' must be NAME=VALUE"},
        {{"--label", "speed"}, "--label 'speed' must be NAME=LABEL or ID=LABEL"},
        {{"--label", "float 0="}, "--label 'float 0=': the label must not be empty"},
        {{"--quality", "best"}, "--quality must be low or high"},
        {{"--pattern", "f.png"}, "has no frame number"},
        {{"--overwrite=yes"}, "--overwrite takes no value"},
        {{"--png-compression", "10"}, "--png-compression '10' must be a whole number from 0 to 9"},
        {{"a.json", "b.json"}, "two project files"},
    };
    for (auto& c : cases) {
        try {
            parse_command_line(c.args);
            ADD_FAILURE() << "accepted " << c.args[0];
        } catch (const RenderError& e) {
            EXPECT_EQ(e.kind(), Failure::usage);
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace varnu::render
