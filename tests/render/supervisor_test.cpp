// The supervisor under scripts that attack the process they run in: workers
// that die on a frame, close every descriptor, leave children behind, hang
// deaf to signals, change folder or umask. The render's result must still be
// true: frames on disk, the summary and the exit code agree.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace varnu::render::testing {
namespace {

using Env = std::map<std::string, std::string>;

std::vector<std::string> six_frames(std::vector<std::string> more) {
    std::vector<std::string> all = {"--script", "5", "--card", "32x18", "--frames", "0-5", "--output", "out"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

int frames_in(const Scratch& s, const std::string& folder) {
    int frames = 0;
    for (auto& f : s.files(folder)) {
        if (f == ".varnu-render.lock") continue;  // a killed render's; the next one takes it over
        EXPECT_EQ(f.rfind("frame_", 0), 0u) << "left behind in " << folder << ": " << f;
        frames += f.rfind("frame_", 0) == 0;
    }
    return frames;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct DeathCase {
    const char* name;
    Env env;
    std::vector<std::string> flags;
    int exit_code;
    int frames;
    std::vector<std::string> said;
    // Named by its case, not its bytes: those hold addresses, which would
    // make the test's name differ between listing and running.
    friend void PrintTo(const DeathCase& c, std::ostream* os) { *os << c.name; }
};

class WorkerDeath : public ::testing::TestWithParam<DeathCase> {};

// A worker that dies on a frame is replaced; the frame is tried once more.
TEST_P(WorkerDeath, IsReplacedAndTheSummaryMatchesTheDisk) {
    Scratch s;
    const DeathCase& c = GetParam();
    Env env = c.env;
    if (env.count("VRPY_MARK")) env["VRPY_MARK"] = s.path("mark");
    RunResult run = run_renderer(s, six_frames(c.flags), env);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(frames_in(s, "out"), c.frames);
    EXPECT_NE(run.err.find("wrote " + std::to_string(c.frames) + " of 6 frames"), std::string::npos) << run.err;
    for (auto& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << text << " not in:\n" << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerDeath,
    ::testing::Values(
        DeathCase{"killed_once", {{"VRPY_MISCHIEF", "kill"}, {"VRPY_FRAME", "3"}, {"VRPY_MARK", ""}}, {}, 0, 6,
                  {"frame 3: worker 1 (pid ", "was killed by SIGKILL; the frame is tried again in a new worker"}},
        DeathCase{"killed_every_time", {{"VRPY_MISCHIEF", "kill"}, {"VRPY_FRAME", "3"}}, {"--jobs", "2"}, 8, 5,
                  {"frame 3: worker 2 (pid ", "was killed by SIGKILL on this frame twice; it is not tried again"}},
        DeathCase{"dies_writing", {{"VRPY_MISCHIEF", "die_writing"}, {"VRPY_FRAME", "4"}}, {}, 8, 5,
                  {"frame 4: worker 1 (pid "}},
        DeathCase{"exits_quietly", {{"VRPY_MISCHIEF", "exit"}, {"VRPY_FRAME", "0"}}, {"--preroll", "--jobs", "2"}, 8, 5,
                  {"frame 0: worker 1 (pid ", "ended with status 0 on this frame twice"}},
        DeathCase{"closes_every_descriptor", {{"VRPY_MISCHIEF", "close_fds"}, {"VRPY_FRAME", "0-5"}}, {"--jobs", "2"},
                  0, 6, {}},
        DeathCase{"stuck_past_the_time_limit", {{"VRPY_MISCHIEF", "hang"}, {"VRPY_FRAME", "2"}},
                  {"--frame-time-limit", "0.25"}, 8, 5,
                  {"frame 2: ended by the renderer after twice the frame time limit of 0.25 s"}},
        // Only the renderer's own stop is a stop: a SIGTERM the script sent
        // its process is the frame's crash.
        DeathCase{"sends_itself_sigterm", {{"VRPY_MISCHIEF", "sigterm"}, {"VRPY_FRAME", "1"}}, {}, 8, 5,
                  {"frame 1: worker 1 (pid ", "was killed by SIGTERM on this frame twice; it is not tried again"}},
        DeathCase{"sends_itself_sigterm_once", {{"VRPY_MISCHIEF", "sigterm"}, {"VRPY_FRAME", "4"}, {"VRPY_MARK", ""}},
                  {"--jobs", "2"}, 0, 6, {"frame 4: worker 2 (pid ", "was killed by SIGTERM; the frame is tried again"}},
        // From anyone else it stops the worker after its frame; unasked by
        // the renderer, the rest of the chunk goes to a new worker.
        DeathCase{"its_child_sends_sigterm", {{"VRPY_MISCHIEF", "child_sigterm"}, {"VRPY_FRAME", "1"}}, {}, 0, 6,
                  {"worker 1 (pid ", "stopped on a signal the renderer did not send between frames; frames 2-5 go to "
                                     "a new worker"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Supervisor, AScriptsBackgroundChildDoesNotHoldTheRender) {
    Scratch s;
    auto start = std::chrono::steady_clock::now();
    RunResult run = run_renderer(s, six_frames({"--jobs", "2"}), {{"VRPY_MISCHIEF", "background"}, {"VRPY_FRAME", "0"}});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(frames_in(s, "out"), 6);
    EXPECT_LT(seconds, 25) << "the render waited for the script's `sleep 30 &`";
}

std::vector<pid_t> children_of(pid_t pid) {
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    std::vector<pid_t> pids;
    for (pid_t child; in >> child;) pids.push_back(child);
    return pids;
}

bool gone(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Not running: gone, or dead and waiting for whoever adopted it to reap it.
bool dead(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
        size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || stat.compare(name_end, 3, ") Z") == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Workers deaf to every signal, stuck in a frame: the renderer still ends,
// and none of them outlives it.
TEST(Supervisor, HungWorkersEndWithTheRenderer) {
    struct Case {
        const char* how;
        std::vector<int> signals;
        int exit_code;
    };
    for (const Case& c : {Case{"two interrupts", {SIGINT, SIGINT}, 130},
                          Case{"the renderer killed", {SIGKILL}, 128 + SIGKILL}}) {
        SCOPED_TRACE(c.how);
        Scratch s;
        int pid = start_renderer(s, six_frames({"--jobs", "2", "--frame-time-limit", "0"}), s.path("log"),
                                 {{"VRPY_MISCHIEF", "hang"}, {"VRPY_FRAME", "0-5"}, {"VRPY_MARK", ""}});
        std::vector<pid_t> workers;
        for (int i = 0; i < 200 && workers.size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            workers = children_of(pid);
        }
        ASSERT_EQ(workers.size(), 2u) << slurp(s.path("log.err"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // into their first frames
        for (int signal : c.signals) {
            kill(pid, signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(wait_renderer(pid), c.exit_code) << slurp(s.path("log.err"));
        for (pid_t worker : workers) EXPECT_TRUE(gone(worker)) << "worker " << worker << " outlived the renderer";
        EXPECT_EQ(frames_in(s, "out"), 0);
    }
}

// A child forked behind the renderer's back (ctypes reaches libc's fork past
// Python's refusal) that goes on as if it were the worker, or stays in the
// script: it reports nothing, writes nothing, holds nothing up, and ends
// with its worker.
TEST(Supervisor, AForkedChildNeitherCountsNorOutlivesItsWorker) {
    for (const char* child : {"returns", "sleeps"}) {
        SCOPED_TRACE(child);
        Scratch s;
        auto start = std::chrono::steady_clock::now();
        RunResult run = run_renderer(s, six_frames({}), {{"VRPY_MISCHIEF", "fork"}, {"VRPY_FRAME", "1"},
                                                         {"VRPY_CHILD", child}, {"VRPY_PIDS", s.path("pids")}});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(frames_in(s, "out"), 6);
        EXPECT_NE(run.err.find("wrote 6 of 6 frames"), std::string::npos) << run.err;
        EXPECT_LT(seconds, 25) << "the render waited for the forked child";
        std::istringstream pids(slurp(s.path("pids")));
        pid_t pid = 0;
        ASSERT_TRUE(pids >> pid) << "the script did not fork";
        EXPECT_TRUE(dead(pid)) << "the forked child " << pid << " outlived the render";
        if (!dead(pid)) kill(pid, SIGKILL);
    }
}

// The first Ctrl-C lets the frame being rendered finish; a second ends it.
// A frame rendered before them is kept, though its worker never got back
// from the script to write it.
TEST(Supervisor, FramesFinishedBeforeTwoInterruptsAreKept) {
    Scratch s;
    int pid = start_renderer(s, six_frames({"--frame-time-limit", "0"}), s.path("log"),
                             {{"VRPY_MISCHIEF", "loop"}, {"VRPY_FRAME", "2"}, {"VRPY_MARK", s.path("looping")}});
    for (int i = 0; i < 400 && !std::filesystem::exists(s.path("looping")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(s.path("looping"))) << slurp(s.path("log.err"));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGINT);
    EXPECT_EQ(wait_renderer(pid), 130) << slurp(s.path("log.err"));
    EXPECT_EQ(frames_in(s, "out"), 2);
    EXPECT_NE(slurp(s.path("log.err")).find("wrote 2 of 6 frames"), std::string::npos) << slurp(s.path("log.err"));
}

// The banner is what the plug-in says it is: script lines that read like its
// last line are the frame's own.
TEST(Supervisor, ConsoleTellsTheBannerFromScriptLinesThatLookLikeIt) {
    Scratch s;
    RunResult run = run_renderer(s, {"--script", "5", "--card", "32x18", "--frames", "0-1", "--output", "out",
                                     "--console"},
                                 {{"VRPY_MISCHIEF", "print_executing"}, {"VRPY_FRAME", "0-1"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string banner_end = "executing: " VARNU_TEST_ARTIST_FOLDER "/vrpy05.py\n";
    EXPECT_EQ(run.out.find("Welcome to varnu_python"), 0u) << run.out;
    EXPECT_EQ(run.out.find("Welcome to varnu_python", 1), std::string::npos) << "the banner came twice:\n" << run.out;
    size_t at = run.out.find(banner_end);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(at + banner_end.size()),
              "frame 0: executing: x\nframe 0: after it\nframe 0: executing: y\n"
              "frame 1: executing: x\nframe 1: after it\nframe 1: executing: y\n");
}

TEST(Supervisor, ScriptErrorsAreSummarisedAndFailTheRenderUnlessAccepted) {
    Scratch s;
    Env env = {{"VRPY_MISCHIEF", "raise"}, {"VRPY_FRAME", "2-4"}};
    RunResult run = run_renderer(s, six_frames({"--jobs", "2"}), env);
    EXPECT_EQ(run.exit_code, 9) << run.err;
    EXPECT_EQ(frames_in(s, "out"), 6) << "frames whose script raised are still written";
    EXPECT_NE(run.err.find("script raised on frames 2-4: IndexError: list index out of range (vrpy05.py, line "),
              std::string::npos)
        << run.err;
    run = run_renderer(s, six_frames({"--overwrite", "--accept-script-errors"}), env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("script raised on frames 2-4"), std::string::npos) << run.err;

    // Under AddressSanitizer an allocation that cannot be made must fail as
    // it does in a release build, not end the process.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string may_fail = std::string(asan ? asan : "") + ":allocator_may_return_null=1";
    run = run_renderer(s, six_frames({"--overwrite"}),
                       {{"VRPY_MISCHIEF", "memory"}, {"VRPY_FRAME", "5"}, {"ASAN_OPTIONS", may_fail}});
    EXPECT_EQ(run.exit_code, 9) << run.err;
    EXPECT_NE(run.err.find("script raised on frame 5: MemoryError"), std::string::npos) << run.err;

    // What the plug-in says decides, not what the console text looks like.
    run = run_renderer(s, six_frames({"--overwrite"}), {{"VRPY_MISCHIEF", "caught"}, {"VRPY_FRAME", "0-5"}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    run = run_renderer(s, six_frames({"--overwrite"}), {{"VRPY_MISCHIEF", "flood_then_raise"}, {"VRPY_FRAME", "3"}});
    EXPECT_EQ(run.exit_code, 9) << run.err;
    EXPECT_NE(run.err.find("script raised on frame 3: (its traceback was cut off in the console)"), std::string::npos)
        << run.err;

    run = run_renderer(s, {"--script", "42", "--card", "32x18", "--frames", "0-1", "--output", "missing"});
    EXPECT_EQ(run.exit_code, 9) << run.err;
    EXPECT_NE(run.err.find("script could not be opened on frames 0-1: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("vrpy42.py"), std::string::npos) << run.err;
}

TEST(Supervisor, AScriptCannotMoveTheFramesOrTheirMode) {
    Scratch s;
    std::filesystem::create_directories(s.path("elsewhere/out"));
    RunResult run = run_renderer(s, six_frames({}), {{"VRPY_MISCHIEF", "chdir"}, {"VRPY_FRAME", "0"},
                                                     {"VRPY_ELSEWHERE", s.path("elsewhere")}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(frames_in(s, "out"), 6);
    EXPECT_EQ(frames_in(s, "elsewhere/out"), 0);

    mode_t mask = umask(022);
    run = run_renderer(s, six_frames({"--output", "masked"}), {{"VRPY_MISCHIEF", "umask"}, {"VRPY_FRAME", "0"}});
    umask(mask);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (auto& f : s.files("masked")) {
        struct stat st {};
        ASSERT_EQ(stat(s.path("masked/" + f).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << f;
    }
}

}  // namespace
}  // namespace varnu::render::testing
