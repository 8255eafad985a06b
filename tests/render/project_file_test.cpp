// Reading project files: what they set, and how bad ones are reported.
#include "failure.h"
#include "project.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace varnu::render {
namespace {

// Parses project text held in memory and checks the settings it gives or the message it is refused
// with. parse_project takes the text, the file's name, which supplies the project name and opens
// error messages, and the folder that relative paths start from. project_to_json turns a project
// back into text, and the round-trip tests parse that again. check_project is a separate step for
// limits that depend on several settings together.
std::string error_of(const std::string& text) {
    try {
        parse_project(text, "shot.json", "/projects");
    } catch (const RenderError& e) {
        EXPECT_EQ(e.kind(), Failure::project) << e.what();
        return e.what();
    }
    // Reached when nothing was thrown. The empty result then fails the caller's search for its
    // expected text as well.
    ADD_FAILURE() << "accepted: " << text;
    return "";
}

constexpr const char* kFullProject = R"({
  "input": "plates/shot.%04d.png",
  "layers": {"1": "logo.png", "3": "/abs/bg.png"},
  "frames": {"first": 10, "last": 20},
  "rate": 29.97,
  "layer_start": 5,
  "render": {"downsample": [2, 3], "pixel_aspect": [10, 11], "quality": "low"},
  "script": {"folder": "built-in examples", "file": 4},
  "params": {"float 0": 0.5, "color 1": "#ff8000",
             "float 1": {"keys": [[10, 0], [20, 100]]}},
  "labels": {"float 1": "speed", "83": "log spot"},
  "still": {"frame": 12, "file": "stills/poster.png"},
  "output": {"folder": "renders", "pattern": "s_%03d.png", "overwrite": true},
  "console": true, "jobs": 2, "preroll": true
})";

TEST(ProjectFile, ReadsEverySetting) {
    Project p = parse_project(kFullProject, "/projects/shot.json", "/projects");
    EXPECT_EQ(p.name, "shot");
    EXPECT_EQ(p.input, "/projects/plates/shot.%04d.png");
    EXPECT_FALSE(p.layers[0]);
    EXPECT_EQ(p.layers[1], "/projects/logo.png");
    EXPECT_EQ(p.layers[3], "/abs/bg.png");
    EXPECT_EQ(p.frames, (FrameRange{10, 20}));
    EXPECT_EQ(p.rate, (FrameRate{30000, 1001}));
    EXPECT_EQ(p.layer_start, 5);
    EXPECT_EQ(p.downsample_x, 2);
    EXPECT_EQ(p.downsample_y, 3);
    EXPECT_EQ(p.pixel_aspect_num, 10);
    EXPECT_EQ(p.pixel_aspect_den, 11);
    EXPECT_EQ(p.quality, Quality::low);
    ASSERT_EQ(p.params.size(), 5u);
    // The script shorthand becomes the folder popup (id 71) and file number (id 70).
    EXPECT_EQ(p.params[0].key, "71");
    EXPECT_EQ(p.params[0].value, "built-in examples");
    EXPECT_EQ(p.params[1].key, "70");
    EXPECT_EQ(p.params[1].value, 4);
    EXPECT_EQ(p.params[4].key, "float 1");
    EXPECT_TRUE(p.params[4].value.contains("keys"));
    ASSERT_EQ(p.labels.size(), 2u);
    EXPECT_EQ(p.labels[1].key, "83");
    EXPECT_EQ(p.labels[1].label, "log spot");
    EXPECT_EQ(p.labels[1].origin, "/projects/shot.json labels.83");
    EXPECT_EQ(p.still_frame, 12);
    EXPECT_EQ(p.still_file, "/projects/stills/poster.png");
    EXPECT_EQ(p.output_folder, "/projects/renders");
    EXPECT_EQ(effective_output_folder(p), "/projects/renders");
    EXPECT_EQ(p.output_pattern, "s_%03d.png");
    EXPECT_TRUE(p.overwrite);
    EXPECT_EQ(p.console, ConsoleMode::all);
    EXPECT_EQ(p.jobs, 2);
    EXPECT_TRUE(p.preroll);
}

TEST(ProjectFile, EffectiveSettingsReadBackTheSame) {
    Project p = parse_project(kFullProject, "/projects/shot.json", "/projects");
    Json printed = project_to_json(p);
    // The base folder differs on purpose: the result can match only if the printed paths are
    // already absolute and no longer depend on it.
    Project again = parse_project(printed.dump(2), "/projects/shot.json", "/elsewhere");
    EXPECT_EQ(project_to_json(again), printed);
}

// The default folder lies where the renderer runs, not beside the file that
// the printed settings are later read from.
TEST(ProjectFile, DefaultOutputFolderReadsBackTheSame) {
    Project p = parse_project("{}", "/projects/shot.json", "/projects");
    Project again =
        parse_project(project_to_json(p).dump(2), "/elsewhere/copy.json", "/elsewhere");
    // absolute() resolves the relative default against the current folder. Reading the copy must
    // give that same place and not one under /elsewhere.
    EXPECT_EQ(effective_output_folder(again),
              std::filesystem::absolute(effective_output_folder(p)).string());
}

TEST(ProjectFile, DefaultsNeedNoFile) {
    Project p = parse_project("{}", "demo.json", "");
    EXPECT_FALSE(p.input);
    EXPECT_EQ(p.card_width, 640);
    EXPECT_EQ(p.card_height, 360);
    // 48 frames, two seconds at the default rate of 24.
    EXPECT_EQ(p.frames, (FrameRange{0, 47}));
    EXPECT_EQ(p.rate, (FrameRate{24, 1}));
    // With no folder set, the output folder comes from the project's name, here taken from
    // demo.json.
    EXPECT_EQ(effective_output_folder(p), "out/demo");
    EXPECT_FALSE(p.overwrite);
}

TEST(ProjectFile, SyntaxErrorsGiveLineAndColumn) {
    std::string message = error_of("{\n  \"frames\": \"0-4\",\n  \"rate\": 24,,\n}");
    EXPECT_EQ(message.rfind("shot.json:3:14: syntax error", 0), 0u) << message;
    message = error_of("{\n  \"frames\": \"0-4\"\n");
    EXPECT_EQ(message.rfind("shot.json:3:1: syntax error", 0), 0u) << message;
    // A number beyond a double's range is placed too, without the library's tag.
    EXPECT_EQ(error_of(R"({"jobs": 1e400})"), "shot.json:1:10: number too large: 1e400");
    EXPECT_EQ(error_of("{\"input\": \"1e999\",\n \"rate\": -2E+999}"), "shot.json:2:10: number too large: -2E+999");
}

TEST(ProjectFile, BadSettingsNameTheirKey) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"({"layes": {}})", "'layes' is not a known key"},
        {R"({"render": {"downsampel": 2}})", "'render.downsampel' is not a known key"},
        {R"({"render": {"downsample": 0}})", "'render.downsample' is 0, out of range 1 to 64"},
        {R"({"render": {"downsample": 1.5}})", "'render.downsample' must be a whole number"},
        {R"({"render": {"quality": "best"}})", "'render.quality' must be \"low\" or \"high\""},
        {R"({"frames": "9-3"})", "ends before it starts"},
        {R"({"rate": "fast"})", "'rate' frame rate 'fast' is not understood"},
        {R"({"layers": {"4": "x.png"}})", "'layers.4' is not a known key"},
        {R"({"output": {"pattern": "f_%s.png"}})", "'output.pattern'"},
        {R"({"output": {"pattern": "sub/f_%04d.png"}})", "must be a file name"},
        {R"({"console": "yes"})", "'console' must be true, false or \"errors\""},
        {R"({"test_card": {"width": 100000}})", "'test_card.width' is 100000, out of range"},
        {R"([1, 2])", "must be a JSON object"},
        {R"({"labels": ["speed"]})", "'labels' must be an object"},
        {R"({"labels": {"float 0": 3}})", "'labels.float 0' must be a label in quotes, not 3"},
        {R"({"labels": {"float 0": ""}})", "'labels.float 0' must not be empty"},
        {R"({"labels": {"float 0": "12"}})", "must not be all digits: it would read as a parameter id"},
        {R"({"labels": {"float 0": "a=b"}})", "must not hold '='"},
        {R"({"labels": {"float 0": "two\nlines"}})", "must be one line of text"},
    };
    for (auto& c : cases) {
        std::string message = error_of(c.text);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.text << " gave: " << message;
        EXPECT_EQ(message.rfind("shot.json", 0), 0u) << message;
    }
}

TEST(ProjectFile, MissingFileIsNamed) {
    try {
        load_project("/nonexistent/shot.json");
        // FAIL returns from the test at once and throws no RenderError, so the handler below does
        // not see it.
        FAIL();
    } catch (const RenderError& e) {
        EXPECT_EQ(e.kind(), Failure::project);
        EXPECT_STREQ(e.what(), "project file '/nonexistent/shot.json' cannot be opened");
    }
}

TEST(ProjectFile, FrameTimesMustFitTheHost) {
    // 24 fps counted in steps of 10000: frame 1000000 lies past 2^31.
    Project p = parse_project(R"({"frames": "0-1000000", "rate": "240000/10000"})", "big.json", "");
    EXPECT_THROW(check_project(p), RenderError);
    // The same speed with a step of 1: frame 1000000 now has host time 1000000, well inside the
    // 32-bit range.
    p.rate = {24, 1};
    EXPECT_NO_THROW(check_project(p));
    p.frames = {0, 2};
    // Frames 0-2 are three frames, one fewer than the jobs asked for, and the check refuses that.
    p.jobs = 4;
    EXPECT_THROW(check_project(p), RenderError);
}

}  // namespace
}  // namespace varnu::render
