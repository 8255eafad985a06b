// The plug-in's hints reach the renderer's summary: one line per kind for
// the whole render, however many processes said it, with the first frame.
#include "renderer_run.h"

#include <gtest/gtest.h>

namespace varnu::render::testing {
namespace {

// A colour of 0..255 that changes with the frame, so that two processes
// say the same kind in other words.
constexpr char kWhite[] =
    "def vrpy_main(x):\n"
    "    ctx = x.layer_out_context\n"
    "    ctx.set_source_rgb(100 + x.frame, 0, 255)\n"
    "    ctx.paint()\n";

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(ScriptHintsSummary, OneLinePerKindAcrossProcesses) {
    Scratch s;
    s.write("white.py", kWhite);
    std::vector<std::string> args = {"--script-file", "white.py", "--frames", "0-5", "--card", "32x24",
                                     "--jobs", "2", "--output", "out"};
    RunResult run = run_renderer(s, args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(count(run.err, "hint"), 1u) << run.err;
    EXPECT_NE(run.err.find("\n  hint (frame 0): set_source_rgb(100, 0, 255): cairo colours are 0..1; did you "
                           "mean (0.392, 0.0, 1.0)?\n"),
              std::string::npos)
        << run.err;

}

TEST(ScriptHintsSummary, TheSwitchesSilenceThem) {
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"flag", {"--no-hints"}, {}},
        {"environment", {}, {{"VARNU_HINTS", "0"}}},
    };
    for (const Case& c : cases) {
        Scratch s;
        s.write("white.py", kWhite);
        std::vector<std::string> args = {"--script-file", "white.py", "--frames", "0-2", "--card", "32x24",
                                         "--jobs", "2", "--console=errors"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        RunResult run = run_renderer(s, args, c.env);
        EXPECT_EQ(run.exit_code, 0) << c.what << run.err;
        EXPECT_EQ(count(run.out + run.err, "hint"), 0u) << c.what << run.out << run.err;
    }
}

}  // namespace
}  // namespace varnu::render::testing
