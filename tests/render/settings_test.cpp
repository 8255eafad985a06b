// Settings end to end: the command line wins over the project file, a
// --set mends a value the file gets wrong, and a setting without effect
// says so.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace varnu::render::testing {
namespace {

TEST(RendererSettings, TheCommandLineWinsOverTheProjectFile) {
    const std::string project = R"({"script": {"folder": 1, "file": 0}, "frames": "0-1",
        "test_card": {"width": 8, "height": 8}, "output": {"video": "clip.mp4", "folder": "frames"},
        "params": {"file: vrpy##.py": 150, "float 0": "loud"}})";
    const std::vector<std::string> mend = {"--set", "file: vrpy##.py=0", "--set", "float 0=1"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"shot.json"};
        args.insert(args.end(), mend.begin(), mend.end());
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        std::string said;         // in stderr
        std::string folder;       // where the frames are, or empty for none anywhere
    } cases[] = {
        // No ffmpeg on the path: the project's video must not be tried.
        {"--output over the file's video", with({"--output", "pngs"}), 0, "wrote 2 of 2 frames", "pngs"},
        {"--null over the file's video", with({"--null"}), 0, "rendered 2 of 2 frames", ""},
        {"--video \"\" over the file's video", with({"--video", ""}), 0, "wrote 2 of 2 frames", "frames"},
        {"the file's invalid value, not replaced", {"shot.json", "--set", "float 0=1", "--null"}, 4,
         "shot.json params.file: vrpy##.py: parameter \"file: vrpy##.py\"", ""},
        {"a flag without effect", with({"--null", "--preroll"}), 0,
         "\nvarnu-render: --preroll has no effect without --jobs N or --chunk K/N", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.write("shot.json", project);
        RunResult run = run_renderer(s, c.args, {{"PATH", "/nonexistent"}});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_NE(("\n" + run.err).find(c.said), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(s.path("clip.mp4")));
        for (const char* folder : {"pngs", "frames"})
            EXPECT_EQ(s.files(folder).size(), folder == c.folder ? 2u : 0u) << folder;
    }
}

// What the JSON library says is put in the renderer's words: placed, and
// with the kind of failure's own exit code.
TEST(RendererSettings, NoJsonLibraryTextReachesTheUser) {
    Scratch s;
    s.write("p.json", R"({"jobs": 1e400})");
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string said;
    } cases[] = {
        {{"p.json"}, 3, "varnu-render: p.json:1:10: number too large: 1e400\n"},
        {{"--set", "folder:=caf\xe9", "--null"}, 4, "takes one of its choices (1 \"" + kArtistChoice},
        {{"--output", "caf\xe9", "--dry-run"}, 2,
         "varnu-render: --dry-run: the setting 'output' holds bytes that are not UTF-8 text"},
    };
    for (const auto& c : cases) {
        RunResult run = run_renderer(s, c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("json.exception"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace varnu::render::testing
