#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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
    // 3 and not 2: the run on the second instance in between neither reset nor advanced this
    // counter.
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
    // Script 15 uses the prelude's objects, so its line shows that the new interpreter was given
    // them too.
    EXPECT_TRUE(contains(stdout_, "|(1, 2) read-only")) << stdout_;
    EXPECT_EQ(stderr_, "");
}

// Re-set-up from the instance's own record, and its set-down, give back its
// handle and its interpreter, which the next new interpreter is then made
// from: the process holds no more interpreters than it had instances at once.
TEST_F(BridgeTest, AnInstancesOwnRecordGivesBackItsInterpreter) {
    Instance& first = newInstance();
    render(first, 77);
    EXPECT_EQ(scriptOutput(stdout_), "interpreters 2\n");
    host_.sequence_resetup(first);
    render(first, 77);
    EXPECT_EQ(scriptOutput(stdout_), "interpreters 2\n") << "re-set-up kept the old one";
    host_.sequence_setdown(first);
    Instance& second = newInstance();
    render(second, 77);
    EXPECT_EQ(scriptOutput(stdout_), "interpreters 2\n") << "set-down kept the old one";
    EXPECT_EQ(stderr_, "");
    host_.sequence_setdown(second);
    EXPECT_EQ(host_.live_handles(), 1);  // the global record
}

// A host may re-set-up an instance from a byte copy of another live
// instance's record (a duplicated effect) or from a record kept after its
// instance was set down (an undo): the interpreter that copy names
// belongs to the other instance, which must keep it with its state, and no
// handle may be disposed twice (the stand-in host stops the process if one is).
TEST_F(BridgeTest, ResetupFromAnotherInstancesRecordLeavesThatInstanceItsInterpreter) {
    PF_UtilCallbacks& utils = *host_.in_data().utils;
    auto copyOfRecord = [&](const Instance& of) {
        PF_Handle copy = utils.host_new_handle(sizeof(varnu_ae_filter_context));
        std::memcpy(*copy, *of.sequence_data(), sizeof(varnu_ae_filter_context));
        return copy;
    };
    auto resetupFrom = [&](Instance& instance, PF_Handle record) {
        host_.sequence_setdown(instance);  // the host lets its own go
        instance.set_sequence_data(record);
        host_.sequence_resetup(instance);  // and frees the record it handed in
    };
    auto counter = [&](Instance& instance) {
        render(instance, 4);
        return scriptOutput(stdout_) + stderr_;
    };
    Instance& first = newInstance();
    Instance& second = newInstance();
    counter(first);
    EXPECT_EQ(counter(first), "counter 2\n");
    EXPECT_EQ(counter(second), "counter 1\n");

    PF_Handle kept = copyOfRecord(first);
    resetupFrom(second, copyOfRecord(first));
    EXPECT_EQ(counter(first), "counter 3\n");
    EXPECT_EQ(counter(second), "counter 1\n");
    EXPECT_EQ(counter(second), "counter 2\n");
    render(second, 77);
    EXPECT_EQ(scriptOutput(stdout_), "interpreters 3\n");

    host_.sequence_setdown(first);
    resetupFrom(second, kept);
    EXPECT_EQ(counter(second), "counter 1\n");
    render(second, 77);
    EXPECT_EQ(scriptOutput(stdout_), "interpreters 3\n");  // one in use, one kept
    host_.sequence_setdown(second);
    EXPECT_EQ(host_.live_handles(), 1);  // the global record
}

// A script that finds its interpreter given back by an instance set down
// sees none of what the earlier script left: globals, its own modules and
// what it set on them, builtins, standard modules, sys.path.
TEST_F(BridgeTest, AGivenBackInterpreterShowsNothingTheLastScriptLeft) {
    Instance& first = newInstance();
    render(first, 78);
    EXPECT_EQ(scriptOutput(stdout_), "seen []\n") << stderr_;
    render(first, 78);
    EXPECT_EQ(scriptOutput(stdout_),
              "seen ['global', 'module', 'builtin', 'stdlib', 'path', 'sleep', 'atexit']\n");
    host_.sequence_setdown(first);
    Instance& second = newInstance();
    render(second, 78);
    EXPECT_EQ(scriptOutput(stdout_), "seen []\n") << stderr_;
    render(second, 77);
    EXPECT_EQ(scriptOutput(stdout_), "interpreters 2\n") << "not the given-back one";
    EXPECT_EQ(stderr_, "");
}

// An interpreter in which a thread the script started still runs is not
// reset at set-down; it is, once the thread has finished, when the next
// interpreter is wanted.
TEST_F(BridgeTest, AnInterpreterWhoseThreadStillRunsIsGivenBackAfterTheThread) {
    Instance& first = newInstance();
    render(first, 19);  // its daemon thread sleeps 0.2 s, then prints
    EXPECT_EQ(scriptOutput(stdout_), "main done\n");
    host_.sequence_setdown(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Instance& second = newInstance();
    render(second, 77);
    EXPECT_EQ(scriptOutput(stdout_), "interpreters 2\n");
    EXPECT_EQ(stderr_, "");
}

long residentKilobytes() {
    long pages_total = 0, pages_resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    int read = std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident);
    std::fclose(statm);
    return read == 2 ? pages_resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// An editor that rebuilds a filter, previews at several sizes: each instance
// made, rendered with pycairo and set down gives its memory back, so that
// the process does not grow with the number of instances it has had. Each
// interpreter that is never given back costs about 2 MB.
TEST_F(BridgeTest, InstancesSetDownGiveTheirMemoryBack) {
    auto cycles = [&](int count) {
        for (int i = 0; i < count; ++i) {
            Instance& instance = newInstance();
            render(instance, 9);
            ASSERT_EQ(scriptOutput(stdout_), "pycairo ok 1\n") << stderr_;
            host_.sequence_setdown(instance);
            host_.remove_instance(instance);
        }
    };
    cycles(10);
    long after_10 = residentKilobytes();
    ASSERT_GT(after_10, 0);
    cycles(190);
#if !defined(__SANITIZE_ADDRESS__)  // whose quarantine holds freed memory back
    long after_200 = residentKilobytes();
    EXPECT_LT(after_200, 2 * after_10) << "resident KiB after 10 cycles " << after_10
                                       << ", after 200 " << after_200;
#endif
}

// errors holds pieces that must each occur somewhere in stderr; their order is not checked.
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
    // The counter is 1 because script 4 has not run in this interpreter before, and the two failed
    // frames have left it usable.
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
    // Pins the shape of the first traceback. The comparisons below only show that later ones are
    // equal to it, so they would also pass if all were wrong alike.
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
    // Script 7 has just defined a vrpy_main in this interpreter. Script 1 has none, and the
    // default must answer instead of the one left over.
    render(second, 1);
    EXPECT_EQ(scriptOutput(stdout_), "missing vrpy_main\n");
}

TEST_F(BridgeTest, PycairoCallbacksRunInEveryInstancesInterpreter) {
    Instance& first = newInstance();
    Instance& second = newInstance();
    for (int round = 1; round <= 2; ++round) {
        // The two instances alternate, and both must print the same round number, so each counts
        // its own runs.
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
    // Script 2 prints nothing of its own, so any text after the executing line would be a stray
    // write.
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
