// How a frame's failure is summarised: by the exception that ended it, and
// by the frame time limit when that stopped the script on the way.
#include "renderer_run.h"
#include "script_failure.h"

#include <gtest/gtest.h>

namespace varnu::render::testing {
namespace {

constexpr char kCause[] = "\nThe above exception was the direct cause of the following exception:\n\n";
constexpr char kHandling[] = "\nDuring handling of the above exception, another exception occurred:\n\n";

std::string traceback(const std::string& line, const std::string& exception) {
    return "Traceback (most recent call last):\n"
           "  File \"/work/shot/title.py\", line " + line + ", in vrpy_main\n"
           "    something()\n" + exception + "\n";
}

TEST(ScriptFailureSummary, TellsTheExceptionThatEndedTheFrame) {
    const std::string limit = "vrpy_frame_time_limit: frame time limit of 2 s passed: the script was stopped";
    struct Case {
        const char* what;
        std::string stderr_text;
        std::string summary;
    } cases[] = {
        {"one", traceback("3", "KeyError: 'k'"), "KeyError: 'k' (title.py, line 3)"},
        {"raise from", traceback("3", "KeyError: 'k'") + kCause + traceback("5", "ValueError: bad"),
         "ValueError: bad (title.py, line 5)"},
        {"while handling, three deep",
         traceback("3", "KeyError: 'k'") + kHandling + traceback("5", "ValueError: bad") + kHandling +
             traceback("7", "OSError: worse"),
         "OSError: worse (title.py, line 7)"},
        {"a second report is not a chain", traceback("3", "KeyError: 'k'") + traceback("9", "NameError: n"),
         "KeyError: 'k' (title.py, line 3)"},
        {"limit last", traceback("3", "KeyError: 'k'") + kHandling + traceback("4", limit),
         limit + " (title.py, line 4)"},
        {"limit, then a handler raised", traceback("3", limit) + kHandling + traceback("6", "ValueError: bad"),
         "frame time limit of 2 s passed: the script was stopped, and it came out as ValueError: bad "
         "(title.py, line 6)"},
        {"limit swallowed by a call",
         traceback("6", "TypeError: Surface.write_to_png takes one argument") +
             "Error: frame time limit of 0.5 s passed: the script was stopped\n",
         "frame time limit of 0.5 s passed: the script was stopped, and it came out as TypeError: "
         "Surface.write_to_png takes one argument (title.py, line 6)"},
    };
    for (const Case& c : cases) {
        std::optional<ScriptFailure> failure = find_script_failure(c.stderr_text);
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->kind, ScriptFailure::Kind::raised) << c.what;
        EXPECT_EQ(failure->text, c.summary) << c.what;
    }
}

// The limit fires inside a pycairo call that turns the stop into a
// TypeError of its own: the renderer's summary still names the limit.
TEST(ScriptFailureSummary, ALimitInsidePycairoIsNamed) {
    Scratch s;
    s.write("slow.py",
            "class Slow(object):\n"
            "    def __fspath__(self):\n"
            "        while True:\n"
            "            pass\n"
            "def vrpy_main(c):\n"
            "    c.layer_out_surface.write_to_png(Slow())\n");
    RunResult run = run_renderer(s, {"--script-file", "slow.py", "--frames", "0-0", "--card", "32x24",
                                     "--accept-script-errors"},
                                 {{"VARNU_FRAME_TIME_LIMIT", "0.3"}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("script raised on frame 0: frame time limit of 0.3 s passed: the script was "
                           "stopped, and it came out as TypeError: "),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace varnu::render::testing
