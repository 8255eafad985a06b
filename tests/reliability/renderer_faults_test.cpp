// The renderer under faults: the output disk fills up, a write fails, an
// input frame is unreadable halfway through a sequence, Ctrl-C. Finished
// frames stay intact, no half-written file carries a final name, and the
// summary says what failed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "varnu_host/world.h"

namespace {

namespace fs = std::filesystem;
using varnu::host::World;

// The exit code stays -1 until finish() fills it in. Only stderr is kept, because start() sends
// the renderer's stdout to /dev/null.
struct Outcome {
    int exit_code = -1;
    std::string err;
};

// A scratch folder of this test's own, removed afterwards.
class Scratch {
public:
    Scratch() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id together keep test programs running at the same time out of
        // each other's folders. Clearing the path first drops leftovers of an earlier run that had
        // the same id.
        path_ = fs::temp_directory_path() / ("varnu-render-faults-" + std::string(info->name()) + "-" +
                                             std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Scratch() {
        // With an error_code, remove_all reports a failed removal there instead of throwing out of
        // the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string readFile(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Starts the renderer with `args`; `in_child` runs in the child before exec.
pid_t start(const std::vector<std::string>& args, const fs::path& err_file,
            void (*in_child)() = nullptr) {
    // The parent returns at once with the child's id, so a test can signal the renderer while it
    // runs. Each id must later go to finish(), which reaps it.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (in_child) in_child();
        std::vector<char*> argv;
        std::string program = VARNU_RENDER_PROGRAM;
        argv.push_back(program.data());
        // The argument strings are not copied: argv points into `args` and `program`, which both
        // stay alive and unchanged until execv replaces the process. The cast is needed because
        // execv takes pointers to non-const char.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. Without it the child would return into the test program
        // and run the remaining tests a second time. 127 matches no exit code the tests expect.
        _exit(127);
    }
    return pid;
}

Outcome finish(pid_t pid, const fs::path& err_file) {
    int status = 0;
    // Waiting comes before reading, so the renderer has ended by the time its stderr file is
    // opened.
    waitpid(pid, &status, 0);
    Outcome run;
    // Death by a signal is folded into the exit code as a shell does it: SIGINT is 2, so it gives
    // 130, the same value as a normal exit with 130.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = readFile(err_file);
    return run;
}

Outcome render(const std::vector<std::string>& args, const fs::path& scratch, void (*in_child)() = nullptr) {
    fs::path err = scratch / "stderr.txt";
    return finish(start(args, err, in_child), err);
}

// Every file under a final name is a whole PNG; no partial file is left.
void expectOnlyWholeFrames(const fs::path& folder, int* frames = nullptr) {
    int count = 0;
    // A run that failed before creating its output folder counts as zero frames, not as an error.
    if (!fs::exists(folder)) {
        if (frames) *frames = 0;
        return;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        EXPECT_NE(name[0], '.') << "a temporary file is left behind: " << name;
        // A dot file has already failed the test above; it is neither decoded nor counted as a
        // frame.
        if (name[0] == '.') continue;
        EXPECT_NO_THROW(World::load_png(entry.path().string())) << name << " is not a whole PNG";
        ++count;
    }
    if (frames) *frames = count;
}

// Runs in the child between fork and exec. An ignored signal and a resource limit both survive
// exec, so they bind the renderer but not the test program. The limit also covers the stderr file,
// so messages past 4096 bytes would be lost.
void limitFileSize() {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(RendererFaults, FailingWritesLeaveNoFrameAndSayWhy) {
    Scratch scratch;
    fs::path out = scratch.path() / "out";
    Outcome run = render({"--card", "320x180", "--frames", "0-5", "--example", "1", "--output", out.string()},
                     scratch.path(), limitFileSize);
    EXPECT_EQ(run.exit_code, 6) << run.err;
    EXPECT_NE(run.err.find("frame 0"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cannot be written"), std::string::npos) << run.err;
    int frames = -1;
    expectOnlyWholeFrames(out, &frames);
    // Holds only while every encoded 320x180 frame of this example is larger than 4096 bytes; a
    // smaller one would be written whole and counted.
    EXPECT_EQ(frames, 0);
}

TEST(RendererFaults, FullDiskKeepsTheFinishedFrames) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    Scratch scratch;
    fs::path out = scratch.path() / "full";
    fs::create_directories(out);
    if (mount("tmpfs", out.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Declared after `scratch`, so it is destroyed first: the tmpfs must be unmounted before the
    // scratch folder is removed, since a mount point cannot be deleted.
    struct Unmount {
        const fs::path& at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{out};
    Outcome run = render({"--card", "320x180", "--frames", "0-19", "--example", "1", "--output", out.string()},
                     scratch.path());
    int frames = -1;
    expectOnlyWholeFrames(out, &frames);
    EXPECT_EQ(run.exit_code, 6) << run.err;
    EXPECT_GT(frames, 0) << "the disk should take a few frames before it fills";
    EXPECT_LT(frames, 20);
    // Frames count from 0, so the number of finished frames is also the number of the first one
    // that failed: with 7 files, 0 to 6, stderr must name frame 7.
    EXPECT_NE(run.err.find("frame " + std::to_string(frames)), std::string::npos)
        << "the summary names the first frame that failed:\n" << run.err;
}

TEST(RendererFaults, UnreadableInputFrameHalfwayStopsWithTheFramesBeforeIt) {
    Scratch scratch;
    fs::path seq = scratch.path() / "seq";
    fs::create_directories(seq);
    World frame(64, 48, PF_Pixel{255, 30, 60, 90});
    for (int n = 0; n < 10; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "plate_%04d.png", n);
        // Two faults in one sequence: frame 6 exists but is text, frame 8 is absent. The range 7-9
        // meets only the gap, and 0-7 meets only the bad file.
        if (n == 6) {
            std::ofstream(seq / name) << "not a png";
        } else if (n != 8) {
            frame.save_png((seq / name).string());
        }
    }
    // A gap is found before anything renders.
    Outcome gap = render({"--input", (seq / "plate_%04d.png").string(), "--frames", "7-9", "--example", "1",
                      "--output", (scratch.path() / "gap").string()},
                     scratch.path());
    EXPECT_EQ(gap.exit_code, 5) << gap.err;
    EXPECT_NE(gap.err.find("plate_0008.png"), std::string::npos) << gap.err;
    // An undecodable frame is found when its turn comes: the frames before it stay.
    fs::path out = scratch.path() / "out";
    Outcome bad = render({"--input", (seq / "plate_%04d.png").string(), "--frames", "0-7", "--example", "1",
                      "--output", out.string()},
                     scratch.path());
    EXPECT_EQ(bad.exit_code, 5) << bad.err;
    EXPECT_NE(bad.err.find("plate_0006.png"), std::string::npos) << bad.err;
    int frames = -1;
    expectOnlyWholeFrames(out, &frames);
    // Frames 0 to 5 remain. Frame 7 has a good input but must not be rendered once frame 6 has
    // failed.
    EXPECT_EQ(frames, 6);
}

// Ctrl-C in the middle of a render, with one process and with three.
TEST(RendererFaults, InterruptKeepsFinishedFramesAndNothingHalfWritten) {
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        Scratch scratch;
        fs::path out = scratch.path() / "out";
        fs::path err = scratch.path() / "stderr.txt";
        // 3000 frames are far more than can finish before the signal arrives, so the interrupt
        // lands in the middle of the work.
        pid_t pid = start({"--card", "640x360", "--frames", "0-2999", "--example", "1", "--jobs", jobs,
                           "--output", out.string()},
                          err);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polling for a finished file, not sleeping for a fixed time, makes sure some output
        // exists before the interrupt on slow and fast machines alike. The deadline keeps a
        // renderer that writes nothing from hanging the test.
        while (!fs::exists(out / "frame_0001.png") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(out / "frame_0001.png")) << "no frame appeared";
        kill(pid, SIGINT);
        Outcome run = finish(pid, err);
        EXPECT_EQ(run.exit_code, 130) << run.err;
        // Leaving out the first letter accepts both "Interrupt" and "interrupt".
        EXPECT_NE(run.err.find("nterrupt"), std::string::npos) << run.err;
        int frames = -1;
        expectOnlyWholeFrames(out, &frames);
        EXPECT_GT(frames, 0);
        EXPECT_LT(frames, 3000);
    }
}

// A second Ctrl-C ends the workers wherever they are: between writing a
// frame and reporting it, too. The summary still counts what is on disk.
// The moment is random, so the render is interrupted many times.
TEST(RendererFaults, SecondInterruptAtAnyMomentLeavesTheCountTrue) {
    std::mt19937 random(std::random_device{}());
    auto stop_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int runs = 0;
    for (; runs < 25 && std::chrono::steady_clock::now() < stop_by; ++runs) {
        SCOPED_TRACE("run " + std::to_string(runs));
        Scratch scratch;
        fs::path out = scratch.path() / "out";
        fs::path err = scratch.path() / "stderr.txt";
        pid_t pid = start({"--card", "1280x720", "--frames", "0-2999", "--example", "1", "--jobs", "4",
                           "--output", out.string()},
                          err);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(out / "frame_0001.png") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<>(0, 300)(random)));
        kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<>(0, 10000)(random)));
        kill(pid, SIGINT);
        Outcome run = finish(pid, err);
        ASSERT_EQ(run.exit_code, 130) << run.err;
        int frames = -1;
        expectOnlyWholeFrames(out, &frames);
        ASSERT_NE(run.err.find("wrote " + std::to_string(frames) + " of 3000 frames"), std::string::npos)
            << frames << " frames on disk; " << run.err;
    }
    EXPECT_GT(runs, 0);
}

// ---- Damaged input images ----

uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (24 - 8 * i));
}

// A whole PNG with its header's size changed, the header's checksum kept right.
std::string resized(std::string png, uint32_t width, uint32_t height) {
    put32(png, 16, width);
    put32(png, 20, height);
    put32(png, 29, crc32(png.substr(12, 17)));
    return png;
}

[[maybe_unused]] void limitAddressSpace() {  // unused where the sanitizer needs the room
    rlimit limit{1u << 30, 1u << 30};
    setrlimit(RLIMIT_AS, &limit);
}

TEST(RendererFaults, DamagedImagesAreReportedWithTheDecodersReason) {
    Scratch scratch;
    fs::path good = scratch.path() / "good.png";
    World(64, 48, PF_Pixel{255, 30, 60, 90}).save_png(good.string());
    std::string png = readFile(good);
    std::string bad_crc = png;
    bad_crc[19] ^= 1;
    // A byte of the compressed pixels changed: the inflater or the chunk's
    // checksum finds it, whichever comes first.
    std::string bad_pixels = png;
    bad_pixels[png.find("IDAT") + 6] ^= 0x40;
    // The stream's own checksum changed, which the decoder does not check:
    // the chunk's checksum still finds it.
    std::string bad_stream_sum = png;
    size_t idat = png.find("IDAT");
    uint32_t idat_length = uint32_t(uint8_t(png[idat - 4])) << 24 | uint32_t(uint8_t(png[idat - 3])) << 16 |
                           uint32_t(uint8_t(png[idat - 2])) << 8 | uint8_t(png[idat - 1]);
    bad_stream_sum[idat + idat_length] ^= 1;  // a byte of the last four of the data
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
        void (*in_child)() = nullptr;
    };
    std::vector<Case> cases = {
        {"text", "this is text, not a PNG", "not a PNG file"},
        {"bad_crc", bad_crc, "IHDR: CRC error"},
        {"bad_pixels", bad_pixels, "cannot be decoded: IDAT: "},
        {"bad_stream_sum", bad_stream_sum, "IDAT: CRC error"},
        {"short_stream", png.substr(0, png.size() / 2), "the file ends before the image does"},
        {"zero_width", resized(png, 0, 48), "Image width is zero in IHDR"},
        {"huge_header", resized(png, 100000, 100000), "the image is 100000 x 100000 pixels, more than the 32767 a side may have"},
    };
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer needs more address space than the limit
    cases.push_back({"too_big_for_memory", resized(png, 20000, 20000),
                     "the image is 20000 x 20000 (1525 MiB), more than the process may allocate", limitAddressSpace});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = scratch.path() / (std::string(c.name) + ".png");
        std::ofstream(file, std::ios::binary) << c.bytes;
        Outcome run = render({"--input", file.string(), "--frames", "0-1", "--example", "1", "--output",
                              (scratch.path() / "out").string()},
                             scratch.path(), c.in_child);
        EXPECT_EQ(run.exit_code, 5) << run.err;
        EXPECT_NE(run.err.find(file.string() + "' cannot be decoded: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        int frames = -1;
        expectOnlyWholeFrames(scratch.path() / "out", &frames);
        EXPECT_EQ(frames, 0);
    }
}

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer needs more address space than the limit
// A script that keeps every byte it can get: its frames fail, named as the
// frames' own failure, and the output is not blamed.
TEST(RendererFaults, MemoryAScriptKeepsFailsItsFramesNotTheOutput) {
    Scratch scratch;
    fs::path script = scratch.path() / "hog.py";
    std::ofstream(script) << "kept = []\n"
                             "def vrpy_main(x):\n"
                             "    for size in (8 << 20, 1 << 20, 1 << 16, 1 << 12, 256):\n"
                             "        try:\n"
                             "            while True:\n"
                             "                kept.append(bytearray(size))\n"
                             "        except MemoryError:\n"
                             "            pass\n";
    Outcome run = render({"--script-file", script.string(), "--frames", "0-2", "--card", "640x360", "--output",
                          (scratch.path() / "out").string()},
                         scratch.path(), limitAddressSpace);
    EXPECT_EQ(run.exit_code, 8) << run.err;
    // The first frame's world was taken before its script ran, and it is
    // rendered in place: which frame runs out first is up to the allocator.
    EXPECT_NE(run.err.find(": out of memory while"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot be written"), std::string::npos) << run.err;
    expectOnlyWholeFrames(scratch.path() / "out");
}
#endif

}  // namespace
