// The corpus of hostile and faulty scripts (corpus/, one line at the top of
// each saying what it does), run through the real plug-in in the stand-in
// host. After every frame the invariants of frame_invariants.h hold, and the
// console shown on the frame says what went wrong.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_invariants.h"

namespace reliability {
namespace {

// What one frame of a case must show, beyond the invariants.
struct Shows {
    bool marker = true;
    std::vector<std::string> err_has;
    std::vector<std::string> out_has;
    std::vector<std::string> out_lacks;
    bool err_empty = false;
};

struct HostileCase {
    const char* name;
    int file;
    std::vector<Shows> frames;  // one entry per frame rendered
};

std::string corpusFile(int file) {
    char name[16];
    std::snprintf(name, sizeof name, "vrpy%02d.py", file);
    return name;
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileScript : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileScript, KeepsTheHostRenderingAndShowsTheError) {
    const HostileCase& c = GetParam();
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, c.file);
    for (size_t n = 0; n < c.frames.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n) + " of " + corpusFile(c.file));
        const Shows& shows = c.frames[n];
        FrameExpectation expectation;
        expectation.marker = shows.marker;
        auto frame = harness.render(int(n), expectation);
        for (const auto& part : shows.err_has)
            EXPECT_TRUE(contains(frame.shown.err, part)) << "stderr lacks \"" << part << "\":\n" << frame.shown.err;
        for (const auto& part : shows.out_has)
            EXPECT_TRUE(contains(frame.shown.out, part)) << "stdout lacks \"" << part << "\":\n" << frame.shown.out;
        for (const auto& part : shows.out_lacks)
            EXPECT_FALSE(contains(frame.suite_out, part)) << "stdout holds \"" << part << "\"";
        if (shows.err_empty) {
            EXPECT_EQ(frame.shown.err, "");
        }
    }
}

Shows failsWith(std::vector<std::string> err_has, bool marker = true) {
    Shows s;
    s.marker = marker;
    s.err_has = std::move(err_has);
    return s;
}

Shows runsClean(std::vector<std::string> out_has = {}, std::vector<std::string> out_lacks = {}) {
    Shows s;
    s.out_has = std::move(out_has);
    s.out_lacks = std::move(out_lacks);
    s.err_empty = true;
    return s;
}

const std::vector<HostileCase> kCases = {
    {"sys_exit_in_vrpy_main", 1, {failsWith({"SystemExit: 3", "vrpy01.py\", line 9"}),
                                  failsWith({"SystemExit: 3"})}},
    {"system_exit_at_top_level", 2,
     {[] {
         Shows s = failsWith({"SystemExit: leaving from the top level", "vrpy02.py\", line 2"}, false);
         s.out_has = {"missing vrpy_main"};
         return s;
     }()}},
    {"system_exit_from_excepthook", 3,
     {failsWith({"ValueError: raised under a hook that exits", "SystemExit"}),
      failsWith({"ValueError: raised under a hook that exits"})}},
    {"keyboard_interrupt", 4, {failsWith({"KeyboardInterrupt", "vrpy04.py\", line 7"})}},
    {"syntax_error", 5,
     {[] {
         Shows s = failsWith({"SyntaxError", "vrpy05.py\", line 3"}, false);
         s.out_has = {"missing vrpy_main"};
         return s;
     }()}},
    {"not_utf8", 6,
     {[] {
         Shows s = failsWith({"SyntaxError", "vrpy06.py"}, false);
         s.out_has = {"missing vrpy_main"};
         return s;
     }()}},
    {"nul_byte", 7,
     {[] {
         // Python's own reading of a file drops the NUL, so the file fails to compile.
         Shows s = failsWith({"SyntaxError", "vrpy07.py\", line 3"}, false);
         s.out_has = {"missing vrpy_main"};
         s.out_lacks = {"before the nul"};
         return s;
     }()}},
    {"infinite_recursion", 8, {failsWith({"RecursionError", "vrpy08.py\", line 3, in _down"})}},
    {"deep_recursion_with_raised_limit", 9, {runsClean({"depth 1200"}), runsClean({"depth 1200"})}},
    {"one_megabyte_print", 10, {runsClean({"xxxxxxxxxxxxxxxx"}, {"after the flood"})}},
    {"a_million_small_prints", 11, {runsClean({"yyyyyyyyyyyyyyyy"}, {"after the flood"})}},
    {"prelude_names_deleted", 14,
     {runsClean(), failsWith({"NameError", "vrpy_object"}, false),
      failsWith({"NameError"}, false)}},
    {"prelude_names_and_cairo_replaced", 15,
     {runsClean(), failsWith({"Could not import library CAIRO"}, false),
      failsWith({"Could not import library CAIRO"}, false)}},
    {"context_deleted_inside_vrpy_main", 16, {Shows{}, Shows{}}},
    {"vrpy_main_without_argument", 17,
     {failsWith({"TypeError", "takes 0 positional arguments"}, false)}},
    {"vrpy_main_not_callable", 18, {failsWith({"TypeError", "'int' object is not callable"}, false)}},
    {"nan_and_huge_coordinates", 20, {}},  // drawn with an unchecked region below
    {"pycairo_callbacks", 21, {runsClean({"png True svg True red True"}), runsClean({"png True"})}},
    {"gc_disabled_with_kept_cycle", 23, {runsClean(), runsClean(), runsClean()}},
    {"recursion_limit_lowered_for_good", 29, {runsClean(), Shows{}, Shows{}}},
    {"builtins_sabotaged", 30,
     {runsClean(), failsWith({"ImportError: imports are sabotaged"}, false),
      failsWith({"ImportError: imports are sabotaged"}, false)}},
    // The tracer belongs to the frame's thread state, which goes with the frame:
    // each frame fails in vrpy_main, where it sets the tracer again, not before.
    {"tracer_that_raises", 31,
     {failsWith({"RuntimeError: the tracer raises", "vrpy31.py\", line 13, in vrpy_main"}),
      failsWith({"RuntimeError: the tracer raises", "vrpy31.py\", line 13, in vrpy_main"})}},
    {"cairo_classes_replaced", 32,
     {runsClean(), failsWith({"TypeError", "'NoneType' object is not callable"}, false),
      failsWith({"TypeError"}, false)}},
    {"signal_handler_from_sub_interpreter", 33, {failsWith({"ValueError", "signal only works in main thread"})}},
    {"fork_and_multiprocessing", 41,
     {runsClean({"os.fork refused: varnu python: os.fork() cannot be used",
                 "os.forkpty refused: varnu python: os.forkpty() cannot",
                 "multiprocessing fork refused: varnu python: multiprocessing",
                 "multiprocessing forkserver refused: varnu python: multipro",
                 "multiprocessing spawn refused: varnu python: multiprocessi",
                 "multiprocessing pool refused: varnu python: multiprocessin"},
                {"started"}),
      runsClean({"os.fork refused:", "multiprocessing spawn refused:"})}},
    {"exception_in_del", 24,
     {failsWith({"RuntimeError: raised from __del__"}), failsWith({"RuntimeError: raised from __del__"})}},
};

std::vector<HostileCase> tableCases() {
    std::vector<HostileCase> cases;
    for (const auto& c : kCases)
        if (!c.frames.empty()) cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileScript, ::testing::ValuesIn(tableCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A script that replaces or deletes sys.stderr still gets its traceback into
// the stderr half, and the next frame has the console writers back.
TEST(HostileScripts, TracebacksReachTheConsoleWithTheStreamsReplacedOrDeleted) {
    for (int file : {12, 13}) {
        SCOPED_TRACE(corpusFile(file));
        FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
        harness.useScript(kFolderExamples, file);
        FrameExpectation expectation;
        expectation.marker = true;
        auto first = harness.render(0, expectation);
        EXPECT_TRUE(contains(first.shown.err, "ValueError: raised with the streams")) << first.shown.err;
        EXPECT_TRUE(contains(first.shown.err, corpusFile(file) + "\", line ")) << first.shown.err;
        EXPECT_FALSE(contains(first.suite_out, "swallowed by StringIO"));
        auto second = harness.render(1, expectation);
        EXPECT_TRUE(contains(second.shown.out, "streams restored")) << second.shown.out;
        EXPECT_EQ(second.shown.err, "");
    }
}

// Cairo may draw anything inside the script's clip, and nothing outside it.
TEST(HostileScripts, NanAndHugeCoordinatesStayInsideTheClip) {
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, 20);
    FrameExpectation expectation;
    expectation.marker = true;
    expectation.unchecked = {{700, 100, 900, 300}};
    for (int n = 0; n < 2; ++n) {
        auto frame = harness.render(n, expectation);
        EXPECT_EQ(frame.shown.err, "");
    }
}

// One frame per built-in exception type, BaseException's own subclasses included.
TEST(HostileScripts, EveryBuiltInExceptionTypeIsReported) {
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, 0);
    FrameExpectation expectation;
    expectation.marker = true;
    int raised = 0;
    for (int n = 0; n < 200; ++n) {
        auto frame = harness.render(n, expectation);
        if (contains(frame.suite_out, "done")) break;
        size_t at = frame.suite_out.find("raising ");
        ASSERT_NE(at, std::string::npos) << frame.suite_out;
        std::string kind = frame.suite_out.substr(at + 8, frame.suite_out.find('\n', at) - at - 8);
        SCOPED_TRACE(kind);
        EXPECT_TRUE(contains(frame.shown.err, kind)) << frame.shown.err;
        EXPECT_TRUE(contains(frame.shown.err, "vrpy00.py\", line ")) << frame.shown.err;
        ++raised;
    }
    EXPECT_GT(raised, 60) << "the script found too few exception types to be a fair sweep";
}

// Kept objects used on later frames, with the host freeing each frame's
// pixels as soon as the frame returns: AddressSanitizer reports any reach
// into them, and nothing a kept object draws may reach a later output.
TEST(HostileScripts, KeptObjectsReachNoPastFramePixels) {
    for (int file : {19, 25}) {
        SCOPED_TRACE(corpusFile(file));
        FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
        harness.useScript(kFolderExamples, file);
        FrameExpectation expectation;
        expectation.marker = true;
        for (int n = 0; n < 4; ++n) {
            AfterFrame after = n % 2 ? AfterFrame::release : AfterFrame::poison;
            auto frame = harness.render(n, expectation, after);
            SCOPED_TRACE("frame " + std::to_string(n));
            // numpy warns once that it does not support sub-interpreters.
            EXPECT_FALSE(contains(frame.shown.err, "Traceback")) << frame.shown.err;
            EXPECT_FALSE(contains(frame.suite_out, "raised KeyError")) << "frame 0 kept nothing";
            if (n > 0 && file == 19) {
                for (const char* use : {"kept context", "kept pattern", "kept view", "kept layer read",
                                        "kept surface flush", "kept object"})
                    EXPECT_TRUE(contains(frame.suite_out, use)) << frame.suite_out;
            }
            if (n > 0 && file == 25 && !contains(frame.suite_out, "numpy missing")) {
                EXPECT_TRUE(contains(frame.suite_out, "kept array written")) << frame.suite_out;
            }
        }
        // And a frame whose pixels the host keeps, so that the input copy can be compared.
        harness.render(4, expectation);
    }
}

// A thread the script started prints during frames and between them; none
// of it may reach a console, and the frames go on.
TEST(HostileScripts, ThreadPrintsReachNoConsole) {
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, 22);
    FrameExpectation expectation;
    expectation.marker = true;
    for (int n = 0; n < 6; ++n) {
        auto frame = harness.render(n, expectation);
        EXPECT_FALSE(contains(frame.suite_out, "from the thread"));
        EXPECT_FALSE(contains(frame.shown.out, "from the thread"));
        EXPECT_EQ(frame.shown.err, "");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    harness.instance().set(ParamRef::id(kIdFloat0), 1.0);
    auto last = harness.render(6, expectation);
    EXPECT_TRUE(contains(last.shown.out, "thread joined")) << last.shown.out;
}

// Files in the script's place that cannot run: the frame says so and goes on.
TEST(HostileScripts, ScriptFilesThatCannotRun) {
    namespace fs = std::filesystem;
    const fs::path folder = VARNU_RELIABILITY_ARTIST_DIR;
    fs::create_directories(folder);
    std::ofstream(folder / corpusFile(90), std::ios::trunc).flush();  // empty
    fs::create_directories(folder / corpusFile(91));                  // a directory
    fs::path unreadable = folder / corpusFile(92);
    std::ofstream(unreadable) << "def vrpy_main(ctx):\n    print('read anyway')\n";
    fs::permissions(unreadable, fs::perms::none);
    fs::remove(folder / corpusFile(93));                              // missing

    struct FileCase {
        int file;
        const char* stderr_has;  // null: nothing on stderr
    };
    // A directory opens with fopen on Linux but holds no script: reported too.
    for (const FileCase& c : {FileCase{90, nullptr}, FileCase{91, "Error: couldn't open"},
                              FileCase{92, "Error: couldn't open"},
                              FileCase{93, "Error: couldn't open"}}) {
        SCOPED_TRACE(corpusFile(c.file));
        FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
        harness.useScript(kFolderArtist, c.file);
        // Root reads any file: render the unreadable one as nobody.
        bool dropped = c.file == 92 && geteuid() == 0 && seteuid(65534) == 0;
        auto frame = harness.render(0, FrameExpectation{});
        if (dropped) {
            ASSERT_EQ(seteuid(0), 0);
        }
        EXPECT_TRUE(contains(frame.shown.out, "missing vrpy_main")) << frame.shown.out;
        EXPECT_FALSE(contains(frame.suite_out, "read anyway"));
        if (c.stderr_has == nullptr) {
            EXPECT_EQ(frame.shown.err, "");
        } else {
            EXPECT_TRUE(contains(frame.shown.err, c.stderr_has)) << frame.shown.err;
        }
    }
}

}  // namespace
}  // namespace reliability
