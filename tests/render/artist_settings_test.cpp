// What the artist reads and writes: CSS's ease names in a project,
// --dry-run's project text, a key a line, and the names the artist gives
// parameters.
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

constexpr const char* kLabelled = R"({"frames": "0", "test_card": {"width": 32, "height": 24},
    "script": {"folder": 1, "file": 4}, "console": true,
    "labels": {"float 0": "speed", "83": "log spot", "point 0": "émetteur"},
    "params": {"speed": 12, "82": false, "84": false}})";

// Labels name parameters in --list-params and --dry-run and key settings;
// the dry run's project reads back and renders the same values.
TEST(ArtistSettings, LabelsNameParametersAndKeySettings) {
    Scratch s;
    s.write("labels.json", kLabelled);
    RunResult run = run_renderer(s, {"labels.json", "--list-params"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has(run.out, "\n10     1   float slider  float 0             speed     0 ")) << run.out;
    EXPECT_TRUE(has(run.out, "\n18     11  point         point 0             émetteur  (3.2, 2.4) ")) << run.out;
    EXPECT_TRUE(has(run.out, "\n5      83  point         stdout              log spot  (0, 1.2) ")) << run.out;
    // A checkbox's own label is not an artist's label.
    EXPECT_TRUE(has(run.out, "\n4      82  checkbox      stdout                        true ")) << run.out;
    run = run_renderer(s, {"--list-params"});
    EXPECT_FALSE(has(run.out, "label")) << "no label column without labels:\n" << run.out;

    run = run_renderer(s, {"labels.json", "--set", "émetteur=[10, 20]", "--dry-run"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto settings = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(settings["params"]["speed"], 12);
    EXPECT_EQ(settings["params"]["émetteur"], nlohmann::ordered_json::parse("[10, 20]"));
    EXPECT_EQ(settings["labels"], nlohmann::ordered_json::parse(
                                      R"({"83": "log spot", "float 0": "speed", "point 0": "émetteur"})"));
    s.write("again.json", run.out);
    run = run_renderer(s, {"again.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has(run.out, "values 0 12.0 10.0 20.0 ")) << run.out;
}

TEST(ArtistSettings, LabelsInMessagesAndLabelsRefused) {
    Scratch s;
    s.write("labels.json", kLabelled);
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string said;
    } cases[] = {
        {{"--set", "speed=\"x\""}, 4, "--set speed=\"x\": parameter \"speed\" (\"float 0\", id 1, float slider) takes a number"},
        {{"--set", "speed=1e12"}, 4, "--set speed=1e12: parameter \"speed\" (\"float 0\", id 1, "},
        {{"--set", "sped=3"}, 4, "no parameter with name \"sped\" is registered (the labels given: \"log spot\", \"speed\", \"émetteur\")"},
        {{"--label", "float 9=x"}, 4, "--label float 9=x: no parameter with name \"float 9\" is registered"},
        {{"--label", "float 1=speed"}, 4,
         "--label float 1=speed: the label \"speed\" is given to \"float 0\" already (labels.json labels.float 0)"},
        {{"--label", "float 1=stdout"}, 4,
         "--label float 1=stdout: the label \"stdout\" is the name of another parameter (id 82, checkbox)"},
        {{"--label", "float 1= "}, 0, ""},  // a space is a label like any other
        {{"--label", "float 1=12"}, 2, "--label 'float 1=12': the label must not be all digits"},
    };
    for (const auto& c : cases) {
        // --list-params checks the labels too, but reads no setting.
        std::vector<std::string> actions = {"--dry-run"};
        if (c.args[0] == "--label") actions.push_back("--list-params");
        for (const std::string& action : actions) {
            std::vector<std::string> args = {"labels.json", action};
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunResult run = run_renderer(s, args);
            EXPECT_EQ(run.exit_code, c.exit_code) << c.args[1] << " " << action << ": " << run.err;
            EXPECT_TRUE(has(run.err, c.said)) << c.args[1] << " " << action << ": " << run.err;
        }
    }
}

}  // namespace
}  // namespace varnu::render::testing
