#include "bridge_fixture.h"

namespace bridge_test {
namespace {

const std::string kScripts = VARNU_BRIDGE_TEST_SCRIPTS;
const std::string kExamples = VARNU_BRIDGE_TEST_EXAMPLES;

// Returns the text from the first match of start up to the newline, or an empty string without a
// match. The match may lie in the middle of a line, so start has to be distinctive. On a last line
// without a newline the length is huge and substr cuts it at the end of the text.
std::string lineStartingWith(const std::string& text, const std::string& start) {
    size_t at = text.find(start);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

TEST_F(BridgeTest, StatementBlockTextForKnownParameters) {
    Instance& instance = newInstance();
    const double floats[8] = {0.5, -2.25, 0.0000004, 100, 0, -1000000000, 3.1415926, 7};
    for (int i = 0; i < 8; ++i) instance.set(ParamRef::id(kIdFloat0 + i), floats[i]);
    instance.set(ParamRef::id(kIdPoint0), PointValue{10, 20});
    instance.set(ParamRef::id(kIdPoint0 + 1), PointValue{0, 0});
    instance.set(ParamRef::id(kIdPoint0 + 2), PointValue{63, 47});
    instance.set(ParamRef::id(kIdPoint0 + 3), PointValue{-5, 100});
    instance.set(ParamRef::id(kIdColor0), argb(255, 255, 128, 0));
    instance.set(ParamRef::id(kIdColor0 + 1), argb(0, 1, 2, 3));
    RenderSettings settings;
    settings.current_time = 3003;
    settings.time_step = 1001;
    settings.time_scale = 30000;
    render(instance, 3, settings);
    settings.current_time = 4004;
    render(instance, 3, settings);  // the first frame's own texts are compiled by now
    // One frame later only the time and the frame read otherwise: only they
    // are compiled again, each at its line of the block.
    settings.current_time = 5005;
    render(instance, 3, settings);
    const std::string expected =
        "<<13:_vrpy_context.time = 0.166833\n"
        "14:_vrpy_context.frame = 5\n"
        ">>\n"
        "(0.5, -2.25, 0.0, 100.0, 0.0, -1000000000.0, 3.141593, 7.0)\n"
        "[(10.0, 20.0), (0.0, 0.0), (63.0, 47.0), (-5.0, 100.0)] "
        "[(1.0, 0.501961, 0.0), (0.003922, 0.007843, 0.011765), (0.0, 1.0, 0.0), "
        "(0.0, 0.0, 1.0)]\n"
        "[((), 0), ((), 0)] ['ImageSurface', 'ImageSurface', 'ImageSurface', 'ImageSurface']\n"
        "(0.166833, 5, 64.0, 48.0, 1.0, 1.0)\n"
        "cairo.Matrix(1, 0, 0, 1, 0, 0) ImageSurface " + kScripts + "/vrpy03.py\n";
    EXPECT_EQ(scriptOutput(stdout_), expected);
    EXPECT_EQ(stderr_, "");
}

struct ScaleCase {
    const char* name;
    PF_RationalScale downsample;
    PF_RationalScale pixel_aspect;
    std::string points;  // point 0 at full-resolution (200, 100)
    std::string size;
};

class FullResolutionUnits : public BridgeTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(FullResolutionUnits, PointsSizesAndTheContextScale) {
    Instance& instance = newInstance();
    instance.set_input(World(400, 200, argb(255, 0, 0, 0)));
    instance.set(ParamRef::id(kIdPoint0), PointValue{200, 100});
    RenderSettings settings;
    settings.downsample_x = settings.downsample_y = GetParam().downsample;
    settings.pixel_aspect_ratio = GetParam().pixel_aspect;
    render(instance, 14, settings);
    std::string output = scriptOutput(stdout_);
    EXPECT_EQ(lineStartingWith(output, "points ").substr(0, 29), GetParam().points) << output;
    EXPECT_EQ(lineStartingWith(output, "time "), "time 0.000000 frame 0 " + GetParam().size);
    EXPECT_EQ(stderr_, "");
}

// Half resolution leaves points and sizes at their full values and shows only in the ds factors. A
// pixel aspect of 9/10 scales x alone: 200 becomes 180, the width 400 becomes 360, and the x
// factor is 0.5 / 0.9 = 0.555556, while y stays at 0.5.
INSTANTIATE_TEST_SUITE_P(
    Factors, FullResolutionUnits,
    ::testing::Values(
        ScaleCase{"Full", {1, 1}, {1, 1}, "points 200.000000 100.000000,",
                  "size 400.000000 200.000000 ds 1.000000 1.000000"},
        ScaleCase{"Half", {1, 2}, {1, 1}, "points 200.000000 100.000000,",
                  "size 400.000000 200.000000 ds 0.500000 0.500000"},
        ScaleCase{"HalfWithAspect", {1, 2}, {9, 10}, "points 180.000000 100.000000,",
                  "size 360.000000 200.000000 ds 0.555556 0.500000"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeCase {
    int32_t current_time, time_step;
    uint32_t time_scale;
    std::string expected;
};

class TimeAndFrame : public BridgeTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeAndFrame, FromTheHostsTimes) {
    Instance& instance = newInstance();
    RenderSettings settings;
    settings.current_time = GetParam().current_time;
    settings.time_step = GetParam().time_step;
    settings.time_scale = GetParam().time_scale;
    render(instance, 14, settings);
    // 25 characters reach just past the frame number into the word "size". Those extra letters
    // prove that the number has ended, so frame 3 cannot pass for 30.
    EXPECT_EQ(lineStartingWith(scriptOutput(stdout_), "time ").substr(0, 25), GetParam().expected);
}

// A step of 0 has to give frame 0 instead of a division by zero, while the time is still 300 / 30
// = 10 seconds. The steps also name the tests, so each case needs a different one.
INSTANTIATE_TEST_SUITE_P(Times, TimeAndFrame,
                         ::testing::Values(TimeCase{3003, 1001, 30000, "time 0.100100 frame 3 siz"},
                                           TimeCase{45, 1, 30, "time 1.500000 frame 45 si"},
                                           TimeCase{300, 0, 30, "time 10.000000 frame 0 si"}),
                         [](const auto& info) {
                             return "Step" + std::to_string(info.param.time_step);
                         });

// Puts the vertices half a unit apart on a horizontal line. The two other points of a vertex lie
// at (-1, -2) and (+1, +2) from it, so a swapped pair shows in the text. Vertex 0 at y = 10 is
// printed as -1 8, 0 10, 1 12: the second pair first, then the vertex itself, then the third pair.
Mask lineMask(int vertices, bool closed, double y) {
    Mask mask;
    mask.closed = closed;
    for (int i = 0; i < vertices; ++i) {
        double x = i * 0.5;
        mask.vertices.push_back(PF_PathVertex{x, y, x - 1, y - 2, x + 1, y + 2});
    }
    return mask;
}

// A vertex count of 0 means that no mask is made and the path parameter is left alone.
struct MaskCase {
    const char* name;
    int vertices0;
    bool closed0;
    int vertices1;
    PF_RationalScale downsample;
    std::string path0;
    std::string path1;
};

class Masks : public BridgeTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(Masks, ReachTheScriptWhole) {
    const MaskCase& c = GetParam();
    Instance& instance = newInstance();
    instance.set_input(World(400, 200, argb(255, 0, 0, 0)));
    if (c.vertices0 > 0) {
        instance.set_mask(1, lineMask(c.vertices0, c.closed0, 10));
        instance.set_path(ParamRef::id(kIdPath0), 1);
    }
    if (c.vertices1 > 0) {
        instance.set_mask(2, lineMask(c.vertices1, false, 20));
        instance.set_path(ParamRef::id(kIdPath1), 2);
    }
    RenderSettings settings;
    settings.downsample_x = settings.downsample_y = c.downsample;
    // The first frame of an interpreter and a later one.
    for (int frame = 0; frame < 2; ++frame) {
        render(instance, 14, settings);
        std::string output = scriptOutput(stdout_);
        EXPECT_EQ(lineStartingWith(output, "path0 "), c.path0);
        EXPECT_EQ(lineStartingWith(output, "path1 "), c.path1);
        EXPECT_EQ(stderr_, "");
    }
    EXPECT_EQ(host_.outstanding_path_checkouts(), 0);
}

// A path line gives the vertex count, the closed flag, and the first and last vertex. A closed
// mask repeats its first vertex at the end, so 3 vertices print as 4 and both printed ones are
// equal. Of 6000 open vertices the last has x = 5999 * 0.5 = 2999.5. Half resolution does not
// change the coordinates.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Masks,
    ::testing::Values(
        MaskCase{"None", 0, false, 0, {1, 1}, "path0 0 0", "path1 0 0"},
        MaskCase{"OpenAndClosed", 3, true, 2, {1, 1},
                 "path0 4 1 (-1.000000 8.000000 0.000000 10.000000 1.000000 12.000000)"
                 " (-1.000000 8.000000 0.000000 10.000000 1.000000 12.000000)",
                 "path1 2 0 (-1.000000 18.000000 0.000000 20.000000 1.000000 22.000000)"
                 " (-0.500000 18.000000 0.500000 20.000000 1.500000 22.000000)"},
        MaskCase{"HalfResolution", 2, false, 0, {1, 2},
                 "path0 2 0 (-1.000000 8.000000 0.000000 10.000000 1.000000 12.000000)"
                 " (-0.500000 8.000000 0.500000 10.000000 1.500000 12.000000)",
                 "path1 0 0"},
        MaskCase{"TenThousandVertices", 6000, false, 4000, {1, 1},
                 "path0 6000 0 (-1.000000 8.000000 0.000000 10.000000 1.000000 12.000000)"
                 " (2998.500000 8.000000 2999.500000 10.000000 3000.500000 12.000000)",
                 "path1 4000 0 (-1.000000 18.000000 0.000000 20.000000 1.000000 22.000000)"
                 " (1998.500000 18.000000 1999.500000 20.000000 2000.500000 22.000000)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, MaskBeyondTheBoundStopsAtAWholeVertexAndSaysSo) {
    Instance& instance = newInstance();
    instance.set_mask(1, lineMask(60000, false, 10));
    instance.set_path(ParamRef::id(kIdPath0), 1);
    render(instance, 14);
    std::string path0 = lineStartingWith(scriptOutput(stdout_), "path0 ");
    EXPECT_TRUE(contains(stderr_, "Error: path 0 has 60000 vertices; only the first ")) << stderr_;
    ASSERT_FALSE(path0.empty()) << stdout_ << stderr_;
    int kept = std::stoi(path0.substr(6));
    EXPECT_GT(kept, 10000);
    EXPECT_LT(kept, 60000);
    EXPECT_TRUE(contains(stderr_, "only the first " + std::to_string(kept) + " fit")) << stderr_;
    EXPECT_EQ(lineStartingWith(scriptOutput(stdout_), "path1 "), "path1 0 0");
}

TEST_F(BridgeTest, FolderPopupChoosesTheExamplesFolder) {
    Instance& instance = newInstance();
    // Popup values count from 1: 1 is the scripts folder and 2 the examples folder.
    instance.set(ParamRef::id(kIdFolder), 2.0);
    render(instance, 7);
    EXPECT_TRUE(contains(stdout_, "executing: " + kExamples + "/vrpy07.py\nexamples folder\n"))
        << stdout_;
    instance.set(ParamRef::id(kIdFolder), 1.0);
    render(instance, 14);
    EXPECT_TRUE(contains(stdout_, "script " + kScripts + "/vrpy14.py\n")) << stdout_;
}

TEST_F(BridgeTest, FolderPopupNamesTheArtistsFolderAsBuilt) {
    EXPECT_EQ(host_.param(ParamRef::id(kIdFolder)).popup_choices, kScripts + "/|built-in examples");
}

TEST_F(BridgeTest, PreludeObjectsBehaveAsScriptsExpect) {
    Instance& instance = newInstance();
    for (int frame = 0; frame < 2; ++frame) {
        render(instance, 15);
        EXPECT_EQ(scriptOutput(stdout_),
                  "|(1, 2) read-only read-only read-only read-only 2 None fresh 6\ncleared\n");
        EXPECT_EQ(stderr_, "");
    }
}

}  // namespace
}  // namespace bridge_test
