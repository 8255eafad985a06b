// Eased keys through the renderer: every animatable kind reaches the script
// on the same curve, and mistakes in a key are refused naming the parameter.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <sstream>

namespace varnu::render::testing {
namespace {

// The probe's "values" lines by frame: float 0, point 0 x and y, colour 0
// red (0 to 255), path 0's first x.
std::map<int, std::vector<double>> printed_values(const std::string& out) {
    std::map<int, std::vector<double>> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, number, tag;
        int frame;
        if (!(words >> word >> number >> tag) || tag != "values" || !(words >> frame)) continue;
        double v;
        while (words >> v) values[frame].push_back(v);
    }
    return values;
}

TEST(Animation, EveryKindEasesAlongTheSameCurve) {
    Scratch s;
    s.write("eased.json", R"({
      "script": {"folder": 1, "file": 4}, "frames": "0-10", "console": true,
      "test_card": {"width": 32, "height": 24},
      "params": {
        "float 0": {"ease": "ease in-out", "keys": [[0, 0], [10, 100]]},
        "point 0": {"keys": [[0, [10, 20], "ease in-out"], [10, [110, 220], "ease in-out"]]},
        "color 0": {"ease": "ease in-out", "keys": [[0, [0, 0, 0]], [10, [255, 0, 0]]]},
        "path 0": {"ease": "ease in-out", "keys": [
          [0, {"closed": false, "vertices": [[0, 0], [5, 5]]}],
          [10, {"closed": false, "vertices": [[100, 0], [5, 5]]}]]}
      }
    })");
    RunResult run = run_renderer(s, {"eased.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto values = printed_values(run.out);
    ASSERT_EQ(values.size(), 11u) << run.out;
    // Ease in-out with handles at a third is the smooth step 3t² - 2t³.
    for (int frame : {2, 5, 8}) {
        double t = frame / 10.0, p = 3 * t * t - 2 * t * t * t;
        const std::vector<double>& v = values[frame];
        ASSERT_EQ(v.size(), 5u) << run.out;
        EXPECT_NEAR(v[0], 100 * p, 1e-3) << frame;
        EXPECT_NEAR(v[1], 10 + 100 * p, 1e-3) << frame;
        EXPECT_NEAR(v[2], 20 + 200 * p, 1e-3) << frame;
        EXPECT_NEAR(v[3], 255 * p, 1) << frame;
        EXPECT_NEAR(v[4], 100 * p, 1e-3) << frame;
    }
}

TEST(Animation, BadKeysAreRefusedNamingTheParameter) {
    Scratch s;
    const std::pair<std::string, std::string> cases[] = {
        {R"(float 0={"keys": [[0, 0, "ease sideways"], [9, 1]]})", "ease 'ease sideways' is not one of linear"},
        {R"(float 0={"keys": [[0, 0, {"out": {"influence": 0}}], [9, 1]]})", "'out.influence' must be from 0.1 to 100"},
        {R"(float 0={"keys": [[0, 0, {"out": {"speed": "fast"}}], [9, 1]]})", "'out.speed' must be a number"},
        {R"(path 0={"keys": [[0, {"vertices": [[0, 0]]}], [9, {"vertices": [[0, 0], [1, 1]]}]]})",
         "mask keyframes must all have the same number of vertices"},
    };
    for (auto& [setting, said] : cases) {
        RunResult run = run_renderer(s, {"--script", "4", "--frames", "0", "--set", setting});
        EXPECT_EQ(run.exit_code, 4) << setting;
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace varnu::render::testing
