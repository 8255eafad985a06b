// A video render under faults, with a stand-in ffmpeg on PATH that fails,
// is killed or hangs: the render stops with exit 6 (130 when interrupted)
// and one line saying why, and leaves neither a partial video nor the
// hidden folder of its frames. What would stop the video from taking its
// name is found before any frame renders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Scratch {
public:
    Scratch() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("varnu-video-faults-" + std::string(info->name()) + "-" + std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_ / "bin");
        fs::create_directories(path_ / "out");
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    // A stand-in ffmpeg: a shell script given the arguments as ffmpeg is
    // ("$last" is the file it writes).
    void ffmpeg(const std::string& body) const {
        std::ofstream(path_ / "bin/ffmpeg") << "#!/bin/sh\nfor last; do :; done\n" << body << "\n";
        chmod((path_ / "bin/ffmpeg").c_str(), 0755);
    }
    // A script that notes every frame it runs, and sleeps on frame `slow`
    // after saying so in a file.
    fs::path script(int slow = -1) const {
        fs::path file = path_ / "notes.py";
        std::ofstream(file) << "import os, time\n"
                               "def vrpy_main(x):\n"
                               "    with open(os.environ['RAN'], 'a') as f:\n"
                               "        f.write('%d\\n' % x.frame)\n"
                               "    if x.frame == " << slow << ":\n"
                               "        open(os.environ['SLOW'], 'w').close()\n"
                               "        time.sleep(3)\n"
                               "    x.layer_out_context.set_source_rgb(0.2, 0.5, 0.8)\n"
                               "    x.layer_out_context.paint()\n";
        return file;
    }
    std::map<std::string, std::string> env() const {
        return {{"PATH", (path_ / "bin").string() + ":/usr/bin:/bin"},
                {"RAN", (path_ / "ran").string()},
                {"SLOW", (path_ / "slow").string()},
                {"MARK", (path_ / "mark").string()},
                {"FFMPEG_PID", (path_ / "ffmpeg.pid").string()}};
    }

private:
    fs::path path_;
};

std::string read_file(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

pid_t start(const std::vector<std::string>& args, const Scratch& s) {
    auto env = s.env();
    std::string err = (s / "stderr.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        std::string program = VARNU_RENDER_PROGRAM;
        argv.push_back(program.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

struct Outcome {
    int exit_code = -1;
    std::string err;
};

// Waits for the renderer, killing it (and failing) if it outlives `most`.
Outcome finish(pid_t pid, const Scratch& s, std::chrono::seconds most = std::chrono::seconds(120)) {
    int status = 0;
    auto deadline = Clock::now() + most;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the renderer was still running after " << most.count() << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(s / "stderr.txt")};
}

bool wait_for(const fs::path& file) {
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!fs::exists(file) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) found.push_back(line);
    return found;
}

// The one line the renderer said, which names the video and holds `said`.
void expect_one_line(const Outcome& run, const std::string& said) {
    auto lines = lines_starting(run.err, "varnu-render: ");
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("v.mp4"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(said), std::string::npos) << lines[0];
}

// Nothing is left in the video's folder but what the test put there.
void expect_nothing_left(const fs::path& folder, const std::vector<std::string>& kept = {}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
        ADD_FAILURE() << "left behind: " << name;
    }
}

std::vector<std::string> video_args(const Scratch& s, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--script-file", s.script().string(), "--card", "320x180",
                                     "--frames", "0-29", "--video", (s / "out/v.mp4").string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// 320x180 RGBA is 230400 bytes a frame: "head -c 500000" takes two and a
// bit. How many were sent before ffmpeg ended is up to the pipe's buffer.
TEST(VideoFaults, AFailingFfmpegStopsTheRenderAndLeavesNothing) {
    struct Case {
        const char* name;
        const char* ffmpeg;
        const char* jobs;
        const char* said;
    };
    const Case cases[] = {
        {"fails at once", "exit 1", "1", "ffmpeg ended with status 1 after "},
        {"fails part-way", "head -c 500000 >/dev/null; exit 3", "1", "ffmpeg ended with status 3 after "},
        {"fails part-way, two jobs", "head -c 500000 >/dev/null; exit 3", "2", "ffmpeg ended with status 3"},
        {"is killed", "head -c 500000 >/dev/null; kill -KILL $$", "1", "ffmpeg was killed by SIGKILL"},
        {"fails finishing the file", "cat >/dev/null; exit 1", "1", "ffmpeg ended with status 1 while finishing"},
        {"makes no file", "cat >/dev/null", "1", "cannot rename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.ffmpeg(c.ffmpeg);
        Outcome run = finish(start(video_args(s, {"--jobs", c.jobs}), s), s);
        EXPECT_EQ(run.exit_code, 6) << run.err;
        expect_one_line(run, c.said);
        EXPECT_EQ(run.err.find("wrote "), std::string::npos) << "no summary claims frames were written:\n" << run.err;
        expect_nothing_left(s / "out");
    }
}

// A render killed outright leaves its partial video and frames behind; the
// next render into the folder takes them away.
TEST(VideoFaults, TheNextRenderRemovesWhatAKilledRenderLeft) {
    Scratch s;
    s.ffmpeg("cat >\"$last\"");
    std::ofstream(s / "out/.v.99999999.partial.mp4") << "half a video";
    fs::create_directories(s / "out/.v.mp4.99999999.partial.frames");
    std::ofstream(s / "out/.v.mp4.99999999.partial.frames/f3.png") << "a frame";
    std::ofstream(s / "out/.notes.mp4") << "the artist's own";
    Outcome run = finish(start(video_args(s), s), s);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    expect_nothing_left(s / "out", {"v.mp4", ".notes.mp4"});
}

// Ctrl-C or SIGTERM while ffmpeg finishes the file, or while a frame renders
// with ffmpeg already taking frames: the render stops at once with 130, and
// ffmpeg with it.
TEST(VideoFaults, AnInterruptStopsTheEncodeAndLeavesNothing) {
    struct Case {
        const char* name;
        int signal;
        bool while_encoding;  // else while frame 5 renders
    };
    const Case cases[] = {
        {"Ctrl-C while encoding", SIGINT, true},
        {"SIGTERM while encoding", SIGTERM, true},
        {"Ctrl-C while rendering", SIGINT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        // It takes every frame, then "encodes" for a minute.
        s.ffmpeg("echo $$ > \"$FFMPEG_PID\"\ncat > \"$last\"\ntouch \"$MARK\"\nexec sleep 60");
        std::vector<std::string> args = video_args(s);
        if (!c.while_encoding) args[1] = s.script(5).string();
        pid_t pid = start(args, s);
        ASSERT_TRUE(wait_for(s / (c.while_encoding ? "mark" : "slow"))) << read_file(s / "stderr.txt");
        auto sent = Clock::now();
        kill(pid, c.signal);
        Outcome run = finish(pid, s, std::chrono::seconds(40));
        EXPECT_EQ(run.exit_code, 130) << run.err;
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(30)) << "ffmpeg's minute was waited out";
        EXPECT_NE(run.err.find("interrupted: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the video '" + (s / "out/v.mp4").string() + "' is not written"), std::string::npos)
            << run.err;
        expect_nothing_left(s / "out");
        long ffmpeg = std::atol(read_file(s / "ffmpeg.pid").c_str());
        ASSERT_GT(ffmpeg, 0);
        EXPECT_NE(kill(pid_t(ffmpeg), 0), 0) << "ffmpeg outlived the render";
    }
}

// Found before any frame renders: no script ran.
TEST(VideoFaults, ADestinationThatCannotTakeTheVideoStopsTheRenderFirst) {
    struct Case {
        const char* name;
        void (*prepare)(const Scratch&);
        std::vector<std::string> more;
        std::string said;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"a video already there", [](const Scratch& s) { std::ofstream(s / "out/v.mp4") << "old"; }, {},
         "already exists; pass --overwrite", {"v.mp4"}},
        {"a folder in the way", [](const Scratch& s) { fs::create_directories(s / "out/v.mp4/inside"); },
         {"--overwrite"}, "is a folder", {"v.mp4"}},
        {"a file where its folder should be", [](const Scratch& s) { std::ofstream(s / "out/sub") << "a file"; },
         {"--video", "SUB"}, "cannot be made", {"sub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.ffmpeg("cat > \"$last\"");
        c.prepare(s);
        std::vector<std::string> more = c.more;
        for (auto& m : more)
            if (m == "SUB") m = (s / "out/sub/v.mp4").string();
        Outcome run = finish(start(video_args(s, more), s), s);
        EXPECT_EQ(run.exit_code, 6) << run.err;
        expect_one_line(run, c.said);
        EXPECT_FALSE(fs::exists(s / "ran")) << "frames rendered before the destination was checked";
        expect_nothing_left(s / "out", c.kept);
    }
}

// A full disk, made by a small tmpfs: the frames waiting for ffmpeg and the
// video itself fill it, and everything of the render's is gone after.
TEST(VideoFaults, AFullDiskLeavesItEmpty) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    Scratch s;
    fs::path disk = s / "out";
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=600k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        const fs::path& at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{disk};
    s.ffmpeg("cat > \"$last\"");
    Outcome run = finish(start(video_args(s), s), s);
    EXPECT_EQ(run.exit_code, 6) << run.err;
    // The first to meet the full disk says so: ffmpeg (in its own words,
    // then the renderer's line) or a worker writing a frame.
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    auto lines = lines_starting(run.err, "varnu-render: ");
    ASSERT_GE(lines.size(), 1u) << run.err;
    EXPECT_TRUE(lines[0].find("ffmpeg ended with status 1") != std::string::npos ||
                lines[0].find("cannot be written") != std::string::npos)
        << lines[0];
    expect_nothing_left(disk);
}

// A read-only folder, made by a read-only tmpfs.
TEST(VideoFaults, AReadOnlyFolderStopsTheRenderFirst) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    Scratch s;
    fs::path disk = s / "out";
    if (mount("tmpfs", disk.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        const fs::path& at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{disk};
    s.ffmpeg("cat > \"$last\"");
    Outcome run = finish(start(video_args(s), s), s);
    EXPECT_EQ(run.exit_code, 6) << run.err;
    auto lines = lines_starting(run.err, "varnu-render: ");
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("cannot be written: Read-only file system"), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(s / "ran"));
}

}  // namespace
