#include "bridge_fixture.h"
#include "font_reader.h"

#include <optional>

namespace bridge_test {
namespace {

const std::string kScripts = VARNU_BRIDGE_TEST_SCRIPTS;

TEST_F(BridgeTest, EveryFrameStartsWithTheBannerAndTheExecutingLine) {
    Instance& instance = newInstance();
    for (int frame = 0; frame < 2; ++frame) {
        render(instance, 2);
        // Head and tail are fixed text; between them only the micro part of the Python version may
        // vary, and it has to be digits.
        const std::string head =
            "Welcome to varnu_python After Effects plug-in\n"
            "---------------------------------------------\n"
            "varnu_python 2.0 b416 2011.12.28-15:34:37\n"
            "python 3.11.";
        const std::string tail =
            " 64bit /usr/bin/python3.11\n"
            "executing: " + kScripts + "/vrpy02.py\n";
        // Strictly greater, so that at least one digit is left between the two. It also keeps the
        // size_t subtractions below from wrapping round.
        ASSERT_GT(stdout_.size(), head.size() + tail.size());
        EXPECT_EQ(stdout_.substr(0, head.size()), head) << stdout_;
        EXPECT_EQ(stdout_.substr(stdout_.size() - tail.size()), tail) << stdout_;
        std::string micro = stdout_.substr(head.size(), stdout_.size() - head.size() - tail.size());
        EXPECT_EQ(micro.find_first_not_of("0123456789"), std::string::npos) << micro;
        EXPECT_EQ(stderr_, "");
    }
    EXPECT_EQ(console_calls_, 2);
}

// The host is told where the banner ends, so that it need not guess from
// the text: right after the "executing:" line, whatever the script prints;
// nothing of a script that could not be opened is banner but that line.
TEST_F(BridgeTest, TheHostIsToldWhereTheBannerEnds) {
    std::optional<size_t> banner;
    host_.on_console_banner([&](size_t length) { banner = length; });
    Instance& instance = newInstance();
    for (int script : {2, 5, 99}) {
        SCOPED_TRACE(script);
        banner.reset();
        render(instance, script);
        std::string executing = "executing: " + kScripts + "/vrpy" + (script < 10 ? "0" : "") +
                                std::to_string(script) + ".py\n";
        size_t at = stdout_.find(executing);
        ASSERT_NE(at, std::string::npos) << stdout_;
        ASSERT_TRUE(banner.has_value());
        EXPECT_EQ(*banner, at + executing.size()) << stdout_;
    }
}

// errors is the whole stderr text, not a part of it: script 1 must leave it empty.
struct MissingCase {
    int script;
    std::string errors;
};

class MissingMain : public BridgeTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingMain, FallsBackToTheDefaultMain) {
    Instance& instance = newInstance();
    render(instance, GetParam().script);
    EXPECT_EQ(scriptOutput(stdout_), "missing vrpy_main\n");
    EXPECT_EQ(stderr_, GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, MissingMain,
    ::testing::Values(MissingCase{1, ""},
                      MissingCase{99, "Error: couldn't open " + kScripts + "/vrpy99.py\n"}),
    [](const auto& info) { return info.param.script == 1 ? "NoMain" : "NoFile"; });

TEST_F(BridgeTest, WriterTakesExactlyOneStringWithoutNul) {
    Instance& instance = newInstance();
    render(instance, 5);
    EXPECT_EQ(scriptOutput(stdout_), "abc|TypeError ValueError TypeError None\nflushed None None\n");
    EXPECT_EQ(stderr_, "to stderr\n");
}

TEST_F(BridgeTest, LongPrintIsCutAtTheEndOfTheHalf) {
    Instance& instance = newInstance();
    render(instance, 6);
    // The whole of stdout_ is measured, so the banner and the executing line use up part of the
    // 9999 characters as well.
    EXPECT_EQ(stdout_.size(), 9999u);
    EXPECT_EQ(stdout_.back(), 'x');
    EXPECT_EQ(stderr_, "");
}

TEST_F(BridgeTest, ScriptThatReplacesTheStreamsIsCapturedAgainNextFrame) {
    Instance& instance = newInstance();
    render(instance, 18);
    render(instance, 18);
    EXPECT_EQ(scriptOutput(stdout_), "still captured\n");
}

class SilencedWriters : public BridgeTest, public ::testing::WithParamInterface<int> {};

TEST_P(SilencedWriters, AreCapturedAgainAndTheErrorIsStillReported) {
    Instance& instance = newInstance();
    instance.set(ParamRef::id(kIdFloat0), double(GetParam()));
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        render(instance, 41);
        EXPECT_EQ(scriptOutput(stdout_), "captured\n");
        EXPECT_TRUE(contains(stderr_, "err captured\n")) << stderr_;
        EXPECT_TRUE(contains(stderr_, "ValueError: still reported\n")) << stderr_;
    }
}

// Assigned, deleted, shadowed by a property of a module subclass, and with
// the module's whole namespace cleared.
std::string silencingName(const ::testing::TestParamInfo<int>& info) {
    const char* names[] = {"Assigned", "Deleted", "Shadowed", "Cleared"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Ways, SilencedWriters, ::testing::Values(0, 1, 2, 3), silencingName);

TEST_F(BridgeTest, ErrorTextTheConsoleCannotTakeIsShownAndTheProcessStreamsAreFlushed) {
    Instance& instance = newInstance();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    render(instance, 42);
    std::string terminal_out = ::testing::internal::GetCapturedStdout();
    std::string terminal_err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(stderr_, "ValueError: nul?here, surrogate ? here\n")) << stderr_;
    EXPECT_TRUE(contains(terminal_out, "to the terminal\n")) << terminal_out;
    EXPECT_TRUE(contains(terminal_err, "to the terminal's stderr, without a line end"))
        << terminal_err;
}

const PF_Pixel kWhite = argb(255, 255, 255, 255);
const PF_Pixel kLightRed = argb(255, 255, 128, 128);

struct SwitchCase {
    bool show_stdout;
    bool show_stderr;
};

class ConsoleDrawing : public BridgeTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ConsoleDrawing, DrawsEachHalfBehindItsSwitch) {
    Instance& instance = newInstance();
    instance.set_input(World(480, 64, argb(255, 0, 0, 0)));
    instance.set(ParamRef::id(kIdStdoutShow), GetParam().show_stdout ? 1.0 : 0.0);
    instance.set(ParamRef::id(kIdStderrShow), GetParam().show_stderr ? 1.0 : 0.0);
    instance.set(ParamRef::id(kIdStdoutPoint), PointValue{0, 0});
    instance.set(ParamRef::id(kIdStderrPoint), PointValue{16, 48});
    RenderResult result = render(instance, 99);
    EXPECT_EQ(readLine(result.output, 0, 0, kWhite, 7), GetParam().show_stdout ? "Welcome" : "       ");
    EXPECT_EQ(readLine(result.output, 16, 48, kLightRed, 5),
              GetParam().show_stderr ? "Error" : "     ");
}

INSTANTIATE_TEST_SUITE_P(Switches, ConsoleDrawing,
                         ::testing::Values(SwitchCase{true, true}, SwitchCase{true, false},
                                           SwitchCase{false, true}, SwitchCase{false, false}),
                         [](const auto& info) {
                             return std::string(info.param.show_stdout ? "Out" : "NoOut") +
                                    (info.param.show_stderr ? "Err" : "NoErr");
                         });

TEST_F(BridgeTest, ConsolePointIsCutTowardZeroAndClipped) {
    Instance& instance = newInstance();
    instance.set_input(World(200, 40, argb(255, 0, 0, 0)));
    instance.set(ParamRef::id(kIdStdoutShow), 1.0);
    instance.set(ParamRef::id(kIdStdoutPoint), PointValue{-3.7, 10.2});
    RenderResult result = render(instance, 2);
    // 'W' starts at x = -3 and is clipped; the next cells start at 5, 13, ...
    EXPECT_EQ(readLine(result.output, 5, 10, kWhite, 6), "elcome");
}

TEST(ConsoleSuite, HostWithoutItRendersWithoutAMessage) {
    Host host(VARNU_BRIDGE_TEST_PLUGIN);
    host.global_setup();
    host.params_setup();
    Instance& instance = host.add_instance();
    host.sequence_setup(instance);
    instance.set(ParamRef::id(kIdFile), 2.0);
    RenderResult result = host.render(instance);
    EXPECT_EQ(result.command.err, PF_Err_NONE);
    EXPECT_FALSE(result.command.shows_message());
    EXPECT_EQ(result.command.message(), "");
    EXPECT_EQ(host.counters().console_text, 0);
}

}  // namespace
}  // namespace bridge_test
