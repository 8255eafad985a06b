// The guards that keep a script from holding or ending the host: the frame
// time limit, the checked cairo.Context and the recursion-limit cap, through
// the real plug-in in the stand-in host. Without its guard each case here
// hangs or ends the process, so each runs in a process of its own (one test
// per case); the limit comes from the environment before global set-up.
#include <gtest/gtest.h>

#include <pthread.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "frame_invariants.h"

namespace reliability {
namespace {

constexpr char kLimitVariable[] = "VARNU_FRAME_TIME_LIMIT";
constexpr double kShortLimit = 0.5;
constexpr double kOverdue = 5.0;  // seconds: a frame this late was not stopped
constexpr char kStopped[] = "vrpy_frame_time_limit: frame time limit of 0.5 s passed: the script was stopped";
constexpr Rect kDrawRegion{700, 100, 900, 300};  // where vrpy37 and vrpy38 draw

class ShortLimit : public ::testing::Test {
protected:
    void SetUp() override { setenv(kLimitVariable, "0.5", 1); }
    void TearDown() override { unsetenv(kLimitVariable); }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct LoopCase {
    const char* name;
    int file;
    const char* line;  // where the stop lands
    double earliest;   // seconds before which the stop must not come
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class LoopingScript : public ShortLimit, public ::testing::WithParamInterface<LoopCase> {};

// The frame ends within the limit and a margin (the script that catches the
// stop is stopped at every line from 1.5 times the limit on; the clean-up
// after the script has a quarter of the limit), shows the stop's traceback,
// and the next frame of the same instance runs normally.
TEST_P(LoopingScript, EndsItsFrameAndTheNextFrameRuns) {
    const LoopCase& c = GetParam();
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, c.file);
    FrameExpectation expectation;
    expectation.marker = true;
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        auto start = std::chrono::steady_clock::now();
        auto frame = harness.render(n, expectation);
        double took = secondsSince(start);
        EXPECT_GE(took, c.earliest);
        // Far below the hour or the for ever the script asks for; a margin
        // any tighter is a timing test, which a loaded machine makes noisy.
        EXPECT_LT(took, kOverdue) << "the frame outlived its limit";
        EXPECT_TRUE(contains(frame.shown.err, kStopped)) << frame.shown.err;
        EXPECT_TRUE(contains(frame.shown.err, c.line)) << frame.shown.err;
    }
    harness.useScript(kFolderExamples, 9);  // recursion, drawing, one print
    auto next = harness.render(2, expectation);
    EXPECT_EQ(next.shown.err, "");
    EXPECT_TRUE(contains(next.shown.out, "depth 1200")) << next.shown.out;
}

INSTANTIATE_TEST_SUITE_P(
    TimeLimit, LoopingScript,
    ::testing::Values(
        LoopCase{"pure_python_loop", 34, "vrpy34.py\", line 7, in vrpy_main", kShortLimit},
        LoopCase{"loop_that_catches_the_stop", 35, "vrpy35.py\", line ", kShortLimit * 1.5},
        LoopCase{"sleep_for_an_hour", 36, "in sleep", kShortLimit},
        LoopCase{"loop_in_del_while_the_frame_cleans_up", 40, "vrpy40.py\", line 4, in __del__",
                 kShortLimit / 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The script that catches the stop was told more than once before the line
// tracer ended it.
TEST_F(ShortLimit, AScriptThatCatchesTheStopGetsItAgain) {
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, 35);
    FrameExpectation expectation;
    expectation.marker = true;
    auto frame = harness.render(0, expectation);
    EXPECT_TRUE(contains(frame.suite_out, "stopped 2")) << frame.suite_out;
}

// A value that is not a number of seconds keeps the built-in limit and says
// so in one line on the host's stderr, at each global set-up.
TEST(FrameTimeLimitSetting, ValuesThatAreNotSecondsAreIgnoredWithOneLine) {
    for (const char* value : {"abc", "-1", "1e3", "0x10", "", "inf", "1.5s", "2..5", "9999999"}) {
        SCOPED_TRACE(std::string("\"") + value + "\"");
        setenv(kLimitVariable, value, 1);
        ::testing::internal::CaptureStderr();
        { FrameHarness harness(VARNU_RELIABILITY_PLUGIN); }
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(contains(said, "VARNU_FRAME_TIME_LIMIT=\"" + std::string(value) + "\" is not a number"))
            << said;
        EXPECT_TRUE(contains(said, "the frame time limit stays 10 s")) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    for (const char* value : {"0", "2.5", ".5", "30"}) {
        setenv(kLimitVariable, value, 1);
        ::testing::internal::CaptureStderr();
        { FrameHarness harness(VARNU_RELIABILITY_PLUGIN); }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << value;
    }
    unsetenv(kLimitVariable);
}

// cairo inputs that abort, loop for ever or overflow the stack (vrpy37, one
// per value of float 0): the non-finite ones are refused with a ValueError
// naming the method and the argument, the finite ones are clamped and drawn.
struct CairoCase {
    const char* name;
    int number;
    const char* refusal;  // null: drawn
};

void PrintTo(const CairoCase& c, std::ostream* os) { *os << c.name; }

class HostileCairoInput : public ::testing::TestWithParam<CairoCase> {};

TEST_P(HostileCairoInput, IsRefusedOrDrawnAndTheHostLives) {
    const CairoCase& c = GetParam();
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, 37);
    harness.instance().set(ParamRef::id(kIdFloat0), double(c.number));
    FrameExpectation expectation;
    expectation.marker = true;
    expectation.unchecked = {kDrawRegion};
    auto start = std::chrono::steady_clock::now();
    auto frame = harness.render(0, expectation);
    EXPECT_LT(secondsSince(start), kOverdue) << "cairo took too long over a clamped input";
    if (c.refusal != nullptr) {
        EXPECT_TRUE(contains(frame.shown.err, std::string("ValueError: ") + c.refusal)) << frame.shown.err;
        EXPECT_TRUE(contains(frame.shown.err, "vrpy37.py\", line ")) << frame.shown.err;
        EXPECT_FALSE(contains(frame.suite_out, "drawn"));
    } else {
        EXPECT_EQ(frame.shown.err, "");
        EXPECT_TRUE(contains(frame.suite_out, "drawn")) << frame.suite_out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Guards, HostileCairoInput,
    ::testing::Values(
        CairoCase{"nan_angle", 0, "Context.arc(): angle1 must be a finite number, not nan"},
        CairoCase{"arc_negative_to_infinity", 1,
                  "Context.arc_negative(): angle2 must be a finite number, not inf"},
        CairoCase{"infinite_radius", 2, "Context.arc(): radius must be a finite number, not inf"},
        CairoCase{"nan_tolerance", 3,
                  "Context.set_tolerance(): tolerance must be a finite number, not nan"},
        CairoCase{"nan_angle_on_a_context_the_script_made", 4,
                  "Context.arc(): angle1 must be a finite number, not nan"},
        CairoCase{"radius_too_large_for_the_tolerance", 5, nullptr},
        CairoCase{"sweep_of_1e300_radians", 6, nullptr},
        CairoCase{"unit_circle_under_a_scale_of_1e100", 7, nullptr},
        CairoCase{"round_line_1e13_wide", 8, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Valid arcs, tolerances, strokes and recursion draw the same pixels with
// the checked class as with pycairo's own.
TEST(CheckedContext, DrawsValidCallsPixelForPixelAsPycairoDoes) {
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, 38);
    FrameExpectation expectation;
    expectation.marker = true;
    expectation.unchecked = {kDrawRegion};
    std::vector<FrameHarness::Frame> frames;
    for (double raw : {0.0, 1.0}) {
        harness.instance().set(ParamRef::id(kIdFloat0), raw);
        frames.push_back(harness.render(int(raw), expectation));
        EXPECT_EQ(frames.back().shown.err, "") << "float 0 at " << raw;
        EXPECT_TRUE(contains(frames.back().suite_out, "depth 900")) << frames.back().suite_out;
    }
    EXPECT_EQ(frames[0].suite_out, frames[1].suite_out);
    EXPECT_EQ(frames[0].result.output.difference(frames[1].result.output), "");
    // And the region holds a drawing, not the untouched input.
    World input = inputWorld();
    int drawn = 0;
    for (int y = kDrawRegion.top; y < kDrawRegion.bottom; ++y)
        for (int x = kDrawRegion.left; x < kDrawRegion.right; ++x)
            drawn += frames[0].result.output.at(x, y).red != input.at(x, y).red;
    EXPECT_GT(drawn, 10000);
}

// The recursion limit a script may set is capped by the stack of the thread
// that renders, measured when the frame starts: recursion through C code at
// the highest allowed limit ends in RecursionError, on the main thread and on
// a host thread of 1 MiB.
// The number printed after `label`, or -1.
long numberAfter(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + label.size(), nullptr, 10);
}

// Returns the limit the frame started with.
long expectRecursionCapped(FrameHarness& harness, int frame_number) {
    FrameExpectation expectation;
    expectation.marker = true;
    auto frame = harness.render(frame_number, expectation);
    long start = numberAfter(frame.suite_out, "limit at the start ");
    EXPECT_GT(start, 100) << frame.suite_out;
    EXPECT_LE(start, 1000) << frame.suite_out;
    EXPECT_TRUE(contains(frame.suite_out, "refused; the bound is")) << frame.suite_out;
    EXPECT_TRUE(contains(frame.suite_out, "stopped _repr_down")) << frame.suite_out;
    EXPECT_TRUE(contains(frame.suite_out, "stopped _sorted_down")) << frame.suite_out;
    EXPECT_TRUE(contains(frame.shown.err, "ValueError: sys.setrecursionlimit(1000000): this "
                                          "thread's stack takes a limit of"))
        << frame.shown.err;
    return start;
}

TEST(RecursionCap, HoldsOnTheMainThread) {
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, 39);
    EXPECT_EQ(expectRecursionCapped(harness, 0), 1000);
    EXPECT_EQ(expectRecursionCapped(harness, 1), 1000);  // set back at each frame's start
}

void runOnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1 << 20), 0);
    pthread_t thread;
    auto trampoline = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&work)), 0);
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
}

TEST(RecursionCap, HoldsOnASmallHostThread) {
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, 39);
    long small = 0;
    runOnSmallStack([&] { small = expectRecursionCapped(harness, 0); });
    EXPECT_LT(small, 1000) << "a 1 MiB stack does not take Python's default limit";
    // The same instance on the main thread again gets the main thread's bound.
    EXPECT_EQ(expectRecursionCapped(harness, 1), 1000);
}

}  // namespace
}  // namespace reliability
