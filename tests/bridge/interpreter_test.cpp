#include <chrono>
#include <thread>

#include "bridge_fixture.h"

namespace bridge_test {
namespace {

TEST_F(BridgeTest, EachInstanceKeepsItsOwnGlobalsFromFrameToFrame) {
    Instance& first = newInstance();
    Instance& second = newInstance();
    render(first, 4);
    EXPECT_EQ(scriptOutput(stdout_), "counter 1\n");
    render(first, 4);
    EXPECT_EQ(scriptOutput(stdout_), "counter 2\n");
    render(second, 4);
    EXPECT_EQ(scriptOutput(stdout_), "counter 1\n");
    render(first, 4);
    EXPECT_EQ(scriptOutput(stdout_), "counter 3\n");
    EXPECT_EQ(stderr_, "");
}

TEST_F(BridgeTest, ResetupGivesANewInterpreterWithThePrelude) {
    Instance& instance = newInstance();
    render(instance, 4);
    render(instance, 4);
    EXPECT_EQ(scriptOutput(stdout_), "counter 2\n");
    host_.sequence_resetup(instance);
    render(instance, 4);
    EXPECT_EQ(scriptOutput(stdout_), "counter 1\n");
    render(instance, 15);
    EXPECT_TRUE(contains(stdout_, "|(1, 2) read-only")) << stdout_;
    EXPECT_EQ(stderr_, "");
}

struct ExitCase {
    const char* name;
    int script;
    std::vector<std::string> errors;
};

class SystemExitIsReported : public BridgeTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(SystemExitIsReported, LikeAnyOtherException) {
    Instance& instance = newInstance();
    for (int frame = 0; frame < 2; ++frame) {
        RenderResult result = render(instance, GetParam().script);
        EXPECT_EQ(result.command.err, PF_Err_NONE);
        for (const std::string& line : GetParam().errors) {
            EXPECT_TRUE(contains(stderr_, line)) << "missing " << line << " in\n" << stderr_;
        }
    }
    // The process and the interpreter go on.
    render(instance, 4);
    EXPECT_EQ(scriptOutput(stdout_), "counter 1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SystemExitIsReported,
    ::testing::Values(ExitCase{"SysExit", 7, {"Traceback (most recent call last):", "SystemExit: 5\n"}},
                      ExitCase{"FromTheHook", 8,
                               {"Error in sys.excepthook:", "SystemExit: from the hook\n",
                                "Original exception was:", "SystemExit\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixed statements are compiled once per interpreter and then only run:
// a traceback through them reads the same in a first frame, a later frame
// and another interpreter's first frame.
TEST_F(BridgeTest, TracebacksThroughTheFixedStatementsNeverChange) {
    Instance& first = newInstance();
    render(first, 7);
    const std::string expected = stderr_;
    EXPECT_TRUE(contains(expected, "Traceback (most recent call last):\n"
                                   "  File \"<string>\", line 1, in <module>\n"
                                   "  File \"" VARNU_BRIDGE_TEST_SCRIPTS "/vrpy07.py\", line 6, in "
                                   "vrpy_main\n"))
        << expected;
    render(first, 7);
    EXPECT_EQ(stderr_, expected) << "a later frame";
    Instance& second = newInstance();
    render(second, 7);
    EXPECT_EQ(stderr_, expected) << "another interpreter";
    render(second, 1);
    EXPECT_EQ(scriptOutput(stdout_), "missing vrpy_main\n");
}

TEST_F(BridgeTest, PycairoCallbacksRunInEveryInstancesInterpreter) {
    Instance& first = newInstance();
    Instance& second = newInstance();
    for (int round = 1; round <= 2; ++round) {
        for (Instance* instance : {&first, &second}) {
            render(*instance, 9);
            EXPECT_EQ(scriptOutput(stdout_), "pycairo ok " + std::to_string(round) + "\n");
            EXPECT_EQ(stderr_, "");
        }
    }
}

TEST_F(BridgeTest, WritesFromOtherThreadsAreDiscarded) {
    Instance& instance = newInstance();
    render(instance, 19);
    EXPECT_EQ(scriptOutput(stdout_), "main done\n");
    // The script's late thread prints while no frame, and then the next
    // frame, runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    render(instance, 2);
    EXPECT_FALSE(contains(stdout_, "late line")) << stdout_;
    EXPECT_EQ(scriptOutput(stdout_), "");
}

struct CairoFailure {
    const char* name;
    double how;
};

class CairoImportFails : public BridgeTest, public ::testing::WithParamInterface<CairoFailure> {};

TEST_P(CairoImportFails, SkipsTheScriptAndLeavesTheOutputAsTheInput) {
    Instance& instance = newInstance();
    instance.set_input(patternWorld(20, 10));
    instance.set(ParamRef::id(kIdFloat0), GetParam().how);
    render(instance, 16);
    RenderResult result = render(instance, 2);
    EXPECT_TRUE(contains(stdout_, "python 3.11")) << stdout_;
    EXPECT_FALSE(contains(stdout_, "executing: ")) << stdout_;
    EXPECT_TRUE(contains(stderr_, "Error: Could not import library CAIRO\n")) << stderr_;
    EXPECT_TRUE(contains(stderr_, "NameError: name '_vrpy_context' is not defined")) << stderr_;
    EXPECT_EQ(result.output.difference(instance.input()), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, CairoImportFails,
                         ::testing::Values(CairoFailure{"NoModule", 1.0},
                                           CairoFailure{"NoTable", 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, UndecodableScriptGivesItsSyntaxError) {
    Instance& instance = newInstance();
    render(instance, 17);
    EXPECT_TRUE(contains(stderr_, "SyntaxError")) << stderr_;
    EXPECT_EQ(scriptOutput(stdout_), "missing vrpy_main\n");
}

TEST_F(BridgeTest, FileIsNamedOnlyWhileTheScriptFileRuns) {
    Instance& instance = newInstance();
    render(instance, 20);
    EXPECT_EQ(scriptOutput(stdout_), "file True False\n");
}

}  // namespace
}  // namespace bridge_test
