// Layer sequences timed against the render: offset, a sub-range, hold,
// loop, read back from a probe that prints which file each frame showed.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace varnu::render::testing {
namespace {

// Files 100 to 103 of a sequence, each with its number in red.
void write_sequence(const Scratch& s) {
    s.write("fx/.keep", "");
    for (int n = 100; n <= 103; ++n)
        host::World(4, 4, PF_Pixel{255, uint8_t(n), 0, 0}).save_png(s.path("fx/smoke." + std::to_string(n) + ".png"));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "100 101 none ..." for frames in order.
std::string shown(const std::string& out) {
    std::istringstream lines(out);
    std::string line, result;
    while (std::getline(lines, line)) {
        size_t at = line.find(": layer ");
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + 8));
        std::string frame, file;
        words >> frame >> file;
        result += (result.empty() ? "" : " ") + file;
    }
    return result;
}

TEST(LayerTiming, OffsetRangeHoldAndLoopPickTheFiles) {
    Scratch s;
    write_sequence(s);
    const std::pair<std::string, std::string> cases[] = {
        {"fx/smoke.%d.png@100", "100 101 102 103"},
        {"fx/smoke.%d.png@101:101-102", "101 102 none none"},
        {"fx/smoke.%d.png@99:100-102:hold", "100 100 101 102 102 102"},
    };
    for (auto& [layer, files] : cases) {
        std::string last = std::to_string(10 + int(std::count(files.begin(), files.end(), ' ')));
        RunResult run = run_renderer(s, {"--script", "6", "--frames", "10-" + last, "--card", "8x8", "--console",
                                         "--layer", "1=" + layer, "--overwrite"});
        ASSERT_EQ(run.exit_code, 0) << layer << ": " << run.err;
        EXPECT_EQ(shown(run.out), files) << layer;
    }
    // Looping through a project file, on a range that starts mid-loop.
    s.write("loop.json", R"({"script": {"folder": 1, "file": 6}, "frames": "0-6", "console": true,
        "test_card": {"width": 8, "height": 8},
        "layers": {"1": {"file": "fx/smoke.%d.png", "offset": 102, "frames": "101-103", "loop": true}}})");
    RunResult run = run_renderer(s, {"loop.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(shown(run.out), "102 103 101 102 103 101 102");
}

TEST(LayerTiming, MissingFilesAndMistakesAreReported) {
    Scratch s;
    write_sequence(s);
    std::remove(s.path("fx/smoke.102.png").c_str());
    struct Case {
        std::string layer;
        int code;
        std::string said;
    } cases[] = {
        {"1=fx/smoke.%d.png@100:100-103:loop", 5, "layer 1 sequence 'fx/smoke.%d.png' has a gap: no frame 102"},
        {"1=fx/smoke.%d.png@100:100-101:hold:loop", 2, "sets both hold and loop"},
        {"1=fx/smoke.%d.png@100:hold", 2, "sets hold without the frames it works on"},
        {"1=fx/smoke.%d.png@100:sometimes", 2, "has 'sometimes', which is not a range, hold or loop"},
        {"1=fx/smoke.100.png@5:1-2", 5, "is a still: only a numbered sequence takes"},
    };
    for (auto& c : cases) {
        RunResult run = run_renderer(s, {"--script", "6", "--frames", "0-5", "--layer", c.layer});
        EXPECT_EQ(run.exit_code, c.code) << c.layer;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // Inside the used range only: frames the render does not reach may be missing.
    RunResult run = run_renderer(s, {"--script", "6", "--frames", "0-1", "--console", "--layer",
                                     "1=fx/smoke.%d.png@100:100-101:hold"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(shown(run.out), "100 101");
}

// Layer timing counts from the composition: part of a project rendered
// with --frames gives the same bytes as those frames of the whole render.
TEST(LayerTiming, APartOfTheProjectMatchesTheWholeRender) {
    Scratch s;
    s.write("fx/.keep", "");
    for (int n = 90; n <= 110; ++n)
        host::World(8, 8, PF_Pixel{255, uint8_t(n * 40), uint8_t(n * 90), uint8_t(n * 20)})
            .save_png(s.path("fx/smoke." + std::to_string(n) + ".png"));
    const struct {
        const char* name;
        const char* layer;           // in the project file
        std::vector<std::string> flags;  // given over it
    } cases[] = {
        {"offset", R"({"file": "fx/smoke.%d.png", "offset": 101})", {}},
        {"sub-range", R"({"file": "fx/smoke.%d.png", "offset": 99, "frames": "101-103"})", {}},
        {"hold", R"({"file": "fx/smoke.%d.png", "offset": 98, "frames": "100-102", "hold": true})", {}},
        {"loop", R"({"file": "fx/smoke.%d.png", "offset": 102, "frames": "101-103", "loop": true})", {}},
        {"offset given as a flag", R"("fx/smoke.%d.png")", {"--layer", "1=fx/smoke.%d.png@96:95-99:loop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.write("shot.json", std::string(R"({"script": {"folder": 1, "file": 8}, "frames": "100-106",
            "test_card": {"width": 8, "height": 8}, "output": {"overwrite": true}, "layers": {"1": )") +
                                 c.layer + "}}");
        std::vector<std::string> whole = {"shot.json", "--output", "whole"}, part = {"shot.json", "--output", "part",
                                                                                      "--frames", "103-105"};
        whole.insert(whole.end(), c.flags.begin(), c.flags.end());
        part.insert(part.end(), c.flags.begin(), c.flags.end());
        RunResult run = run_renderer(s, whole);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        run = run_renderer(s, part);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ASSERT_EQ(s.files("part").size(), 3u);
        std::set<std::string> distinct;
        for (int f = 103; f <= 105; ++f) {
            std::string name = "/frame_0" + std::to_string(f) + ".png";
            EXPECT_EQ(read_file(s.path("part") + name), read_file(s.path("whole") + name)) << name;
            distinct.insert(read_file(s.path("whole") + name));
        }
        EXPECT_GT(distinct.size(), 1u) << "the layer does not move: the case shows nothing";
    }
}

}  // namespace
}  // namespace varnu::render::testing
