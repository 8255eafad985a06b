// Motion blur's settings and the composition's range, as the flags and the
// project file give them.
#include "command_line.h"
#include "failure.h"
#include "project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace varnu::render {
namespace {

TEST(MotionBlurSettings, BadValuesAreRefusedNamingTheFlagOrKey) {
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    } flags[] = {
        {{"--motion-blur", "0"}, "--motion-blur '0' must be a whole number from 1 to 64"},
        {{"--motion-blur", "65"}, "--motion-blur '65' must be a whole number from 1 to 64"},
        {{"--motion-blur", "2.5"}, "--motion-blur '2.5' must be a whole number"},
        {{"--shutter", "-1"}, "--shutter '-1' must be an angle in degrees from 0 to 360"},
        {{"--shutter", "360.5"}, "--shutter '360.5' must be an angle"},
        {{"--shutter", "nan"}, "--shutter 'nan' must be an angle"},
        {{"--shutter", "90deg"}, "--shutter '90deg' must be an angle"},
        {{"--shutter", ""}, "--shutter '' must be an angle"},
    };
    for (auto& c : flags) {
        try {
            parse_command_line(c.args);
            ADD_FAILURE() << "accepted " << c.args[0] << " " << c.args[1];
        } catch (const RenderError& e) {
            EXPECT_EQ(e.kind(), Failure::usage);
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    struct Key {
        const char* text;
        const char* expected;
    } keys[] = {
        {R"({"render": {"motion_blur": {"samples": 0}}})", "'render.motion_blur.samples' is 0, out of range 1 to 64"},
        {R"({"render": {"motion_blur": {"samples": 65}}})", "'render.motion_blur.samples' is 65, out of range"},
        {R"({"render": {"motion_blur": {"shutter": 400}}})", "'render.motion_blur.shutter' must be an angle in degrees from 0 to 360"},
        {R"({"render": {"motion_blur": {"shutter": "180"}}})", "'render.motion_blur.shutter' must be an angle"},
        {R"({"render": {"motion_blur": {"sample": 4}}})", "'render.motion_blur.sample' is not a known key"},
        {R"({"render": {"motion_blur": 4}})", "'render.motion_blur' must be an object"},
    };
    for (auto& c : keys) {
        try {
            parse_project(c.text, "shot.json", "/projects");
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const RenderError& e) {
            EXPECT_EQ(e.kind(), Failure::project);
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(MotionBlurSettings, FlagsWinAndTheEffectiveSettingsReadBack) {
    Project p = parse_project(R"({"render": {"motion_blur": {"samples": 8, "shutter": 90}}})", "shot.json", "/p");
    EXPECT_EQ(p.motion_blur_samples, 8);
    EXPECT_EQ(p.shutter, 90);
    Project back = parse_project(project_to_json(p).dump(), "back.json", "/p");
    EXPECT_EQ(back.motion_blur_samples, 8);
    EXPECT_EQ(back.shutter, 90);
    Project flags = parse_command_line({"--motion-blur", "16", "--shutter", "172.8"}).effective_project();
    EXPECT_EQ(flags.motion_blur_samples, 16);
    EXPECT_DOUBLE_EQ(flags.shutter, 172.8);
    EXPECT_EQ(parse_command_line({"--shutter", "0"}).effective_project().shutter, 0);
    auto notes = [](std::vector<std::string> args) {
        CommandLine cl = parse_command_line(args);
        return settings_notes(cl, cl.effective_project());
    };
    EXPECT_EQ(notes({"--shutter", "90"}),
              std::vector<std::string>{"--shutter has no effect without --motion-blur N: each frame is rendered once"});
    EXPECT_TRUE(notes({"--shutter", "90", "--motion-blur", "2"}).empty());
    // Without blur the file says nothing of it.
    EXPECT_FALSE(project_to_json(Project{})["render"].contains("motion_blur"));
}

// The composition is the project file's frames, whatever part of it a
// --frames renders; one reaching beyond them widens it. Without a file the
// frames rendered are the composition.
TEST(MotionBlurSettings, TheCompositionIsTheProjectFilesFrames) {
    std::string dir = ::testing::TempDir() + "/composition_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::string file = dir + "/shot.json";
    std::ofstream(file) << R"({"frames": "10-40"})";
    struct Case {
        std::vector<std::string> args;
        FrameRange composition;
    } cases[] = {
        {{file}, {10, 40}},
        {{file, "--frames", "12-13"}, {10, 40}},
        {{file, "--frames", "30-50"}, {10, 50}},
        {{"--frames", "5-6"}, {5, 6}},
    };
    for (auto& c : cases) {
        Project p = parse_command_line(c.args).effective_project();
        EXPECT_EQ(composition_frames(p), c.composition) << c.args.back();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varnu::render
