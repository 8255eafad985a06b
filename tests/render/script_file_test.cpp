// Any script file run through the renderer: named in the console as the
// artist wrote it, with its neighbours importable, from a flag or a project.
#include "renderer_run.h"

#include <gtest/gtest.h>

namespace varnu::render::testing {
namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const char kScript[] =
    "import helper\n"
    "def vrpy_main(c):\n"
    "    print('helper says', helper.WORD)\n"
    "    raise ValueError('from the artist')\n";

// Any name, vrpyNN.py or not, runs from its own folder, and nothing is made
// in the temporary folder: the console names the artist's file and the
// module beside it imports.
TEST(ScriptFile, RunsAnyFileNamedAsTheArtistKeepsIt) {
    for (std::string name : {"lower third.py", "vrpy42.py"}) {
        Scratch s;
        s.write("work/" + name, kScript);
        s.write("work/helper.py", "WORD = 'hi'\n");
        s.write("tmp/.keep", "");
        // The script raises on purpose, to show where its traceback points.
        RunResult run = run_renderer(s, {"--script-file", "work/" + name, "--frames", "0-1", "--card",
                                         "32x24", "--console", "--accept-script-errors"},
                                     {{"TMPDIR", s.path("tmp")}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string file = s.path("work/" + name);
        EXPECT_TRUE(has(run.out, "executing: " + file + "\nframe 0: helper says hi\n")) << run.out;
        EXPECT_TRUE(has(run.out, "File \"" + file + "\", line 4, in vrpy_main")) << run.out;
        EXPECT_EQ(s.files("tmp"), std::vector<std::string>{".keep"}) << name;
        EXPECT_EQ(s.files("out/" + name.substr(0, name.size() - 3)).size(), 2u) << name;
    }
}

TEST(ScriptFile, ProjectFilePathIsRelativeToTheProject) {
    Scratch s;
    s.write("shot/scripts/title.py", "def vrpy_main(c):\n    print('title', c.frame)\n");
    s.write("shot/shot.json", R"({"script": {"path": "scripts/title.py"}, "frames": 3,
                                  "test_card": {"width": 32, "height": 24}, "console": true})");
    RunResult run = run_renderer(s, {"shot/shot.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has(run.out, "executing: " + s.path("shot/scripts/title.py") + "\nframe 3: title 3\n")) << run.out;
    EXPECT_EQ(s.files("out/shot"), std::vector<std::string>{"frame_0003.png"});
    run = run_renderer(s, {"shot/shot.json", "--dry-run"});
    EXPECT_TRUE(has(run.out, "\"path\": \"" + s.path("shot/scripts/title.py") + "\"")) << run.out;
}

TEST(ScriptFile, MistakesAreRefusedBeforeRendering) {
    Scratch s;
    s.write("folder/vrpy01.py", "");
    s.write("both.json", R"({"script": {"path": "a.py", "file": 3}})");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string said;
    } cases[] = {
        {{"--script-file", "missing.py"}, 5, "script file '" + s.path("missing.py") + "' does not exist"},
        {{"--script-file", "folder"}, 5, "is not a regular file"},
        {{"both.json"}, 3, "both.json: 'script.path' chooses the script on its own"},
    };
    for (auto& c : cases) {
        RunResult run = run_renderer(s, c.args);
        EXPECT_EQ(run.exit_code, c.code) << c.args[0];
        EXPECT_TRUE(has(run.err, c.said)) << run.err;
        EXPECT_TRUE(s.files("out").empty());
    }
}

}  // namespace
}  // namespace varnu::render::testing
