// What the artist reads and writes: CSS's ease names in a project, and
// --dry-run's project text, a key a line.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace varnu::render::testing {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ArtistSettings, DryRunPrintsOneKeyALineAndReadsBack) {
    Scratch s;
    s.write("keys.json", R"({"frames": "0-47", "test_card": {"width": 32, "height": 24},
        "params": {
          "float 0": {"ease": "ease-in-out", "keys": [[0, 0], [24, 100, "ease-in"], [48, 40, "step-end"]]},
          "point 0": {"keys": [[0, [100, 540], "ease-out"], [48, [1820, 540], {"in": {"speed": 0, "influence": 60}}]]},
          "path 0": {"keys": [[0, {"closed": true, "vertices": [[4, 3], [6, 3], [6, 5]]}],
                              [48, {"closed": true, "vertices": [[8, 3], [14, 3], [14, 9]]}]]},
          "point 1": [3, 4]}})");
    RunResult run = run_renderer(s, {"keys.json", "--dry-run"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* line : {"\n        [24, 100, \"ease-in\"],\n", "\n        [0, [100, 540], \"ease-out\"],\n",
                             "\n        [48, [1820, 540], {\"in\": {\"speed\": 0, \"influence\": 60}}]\n",
                             "\n        [0, {\"closed\": true, \"vertices\": [[4, 3], [6, 3], [6, 5]]}],\n",
                             "\n    \"point 1\": [3, 4]\n"})
        EXPECT_TRUE(has(run.out, line)) << line << " in\n" << run.out;
    // Read back, it is the same project and prints the same text.
    auto settings = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(settings["params"]["float 0"]["keys"][1], nlohmann::ordered_json::parse(R"([24, 100, "ease-in"])"));
    s.write("again.json", run.out);
    RunResult again = run_renderer(s, {"again.json", "--dry-run"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(nlohmann::ordered_json::parse(again.out)["params"], settings["params"]);
}

TEST(ArtistSettings, AnUnknownEaseListsBothSetsOfNames) {
    Scratch s;
    RunResult run = run_renderer(s, {"--script", "4", "--frames", "0", "--set", R"(float 0={"keys": [[0, 0, "ease"], [9, 1]]})"});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_TRUE(has(run.err, "ease 'ease' is not one of linear, hold, ease in, ease out, ease in-out "
                             "(or CSS's ease-in, ease-out, ease-in-out, step-end)\n"))
        << run.err;
}

}  // namespace
}  // namespace varnu::render::testing
