#include "video_output.h"

#include "failure.h"
#include "supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace varnu::render {

namespace fs = std::filesystem;

std::string find_ffmpeg() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/ffmpeg";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    fail(Failure::output, "a video needs ffmpeg, which is not installed (not found on PATH); "
                          "install it (apt-get install ffmpeg) or write PNG frames");
}

// ffmpeg picks the format from the extension, so the temporary name keeps it.
std::string temporary_video_name(const std::string& path) {
    // For out/clip.mp4 and process 812 this gives out/.clip.812.partial.mp4. Staying in the same
    // folder keeps the final rename within one file system.
    fs::path p(path);
    // Piece by piece, as in temporary_name_for: GCC 12 at -O3 warns falsely
    // (-Wrestrict) on a chain of operator+.
    std::string name = ".";
    name += p.stem().string();
    name += '.';
    name += std::to_string(getpid());
    name += ".partial";
    name += p.extension().string();
    return (p.parent_path() / name).string();
}

VideoOutput::VideoOutput(const std::string& path, const FrameRate& rate, VideoEncoding encoding,
                         int threads, int cancel)
    : path_(path), temporary_(temporary_video_name(path)), ffmpeg_(find_ffmpeg()), rate_(rate),
      encoding_(std::move(encoding)), threads_(threads), cancel_(cancel) {}

VideoOutput::~VideoOutput() { abandon(); }

void VideoOutput::start(int width, int height) {
    width_ = width;
    height_ = height;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail(Failure::output, std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno));
    // Written without blocking, so that a cancel is seen while ffmpeg is busy;
    // a larger pipe (where allowed) lets the next frame be read meanwhile.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string fps = std::to_string(rate_.time_scale) + "/" + std::to_string(rate_.time_step);
    if (encoding_.padded_width(width) != width || encoding_.padded_height(height) != height)
        std::fprintf(stderr, "varnu-render: video '%s': %dx%d frames are padded to %dx%d for %s "
                             "(--pix-fmt yuv444p keeps the size)\n",
                     path_.c_str(), width, height, encoding_.padded_width(width),
                     encoding_.padded_height(height), encoding_.pix_fmt.c_str());
    std::vector<std::string> args = {ffmpeg_, "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size,
                                     "-framerate", fps, "-i", "-", "-an"};
    for (auto& a : encoding_.output_args(path_, width, height, threads_)) args.push_back(a);
    args.push_back(temporary_);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(fds[0]);
        close(fds[1]);
        fail(Failure::output, std::string("cannot start ffmpeg: ") + std::strerror(error));
    }
    if (child == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(fds[0], STDIN_FILENO);
        execv(ffmpeg_.c_str(), argv.data());
        _exit(127);
    }
    setpgid(child, child);  // as the child does, whichever runs first
    close(fds[0]);
    child_ = child;
    pipe_ = fds[1];
}

void VideoOutput::failed(const std::string& what) {
    abandon();
    fail(Failure::output, "video '" + path_ + "' is not written: " + what);
}

int VideoOutput::wait_for_ffmpeg() {
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child_, &status, cancel_ >= 0 ? WNOHANG : 0);
        if (done == child_) break;
        if (done < 0 && errno != EINTR) break;
        if (done == 0) {
            pollfd cancel{cancel_, POLLIN, 0};
            if (poll(&cancel, 1, 20) > 0) {
                abandon();
                throw VideoCancelled();
            }
        }
    }
    child_ = -1;
    return status;
}

void VideoOutput::write(const host::World& frame) {
    if (child_ < 0 && frames_ > 0) failed("ffmpeg is no longer running");
    if (child_ < 0) start(frame.width(), frame.height());
    if (frame.width() != width_ || frame.height() != height_)
        failed("frame size " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
               " differs from the first, " + std::to_string(width_) + "x" + std::to_string(height_));
    rgba_.resize(size_t(width_) * height_ * 4);
    uint8_t* out = rgba_.data();
    for (int y = 0; y < height_; ++y) {
        const PF_Pixel* row = frame.row(y);
        // With alpha the video keeps the PNGs' straight colours; without,
        // the frame is seen over black, which the premultiplied pixels are.
        for (int x = 0; x < width_; ++x, out += 4) {
            PF_Pixel p = encoding_.alpha ? host::unpremultiply(row[x]) : row[x];
            out[0] = p.red;
            out[1] = p.green;
            out[2] = p.blue;
            out[3] = encoding_.alpha ? p.alpha : 255;
        }
    }
    size_t done = 0;
    while (done < rgba_.size()) {
        ssize_t n = ::write(pipe_, rgba_.data() + done, rgba_.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd fds[2] = {{pipe_, POLLOUT, 0}, {cancel_, POLLIN, 0}};
            if (poll(fds, cancel_ >= 0 ? 2 : 1, -1) > 0 && (fds[1].revents & POLLIN)) {
                abandon();
                throw VideoCancelled();
            }
            continue;
        }
        // ffmpeg closed its input: it ended, or is about to.
        int error = errno;
        close(pipe_);
        pipe_ = -1;
        int status = wait_for_ffmpeg();
        failed("ffmpeg " + describe_exit(status) + " after " + std::to_string(frames_) + " frames were sent to it" +
               (error == EPIPE ? std::string() : std::string(" (") + std::strerror(error) + ")"));
    }
    ++frames_;
}

void VideoOutput::finish() {
    if (child_ < 0) failed(frames_ > 0 ? "ffmpeg is no longer running" : "no frame was rendered");
    close(pipe_);
    pipe_ = -1;
    int status = wait_for_ffmpeg();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failed("ffmpeg " + describe_exit(status) + " while finishing the file (" + std::to_string(frames_) +
               " frames sent to it)");
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        int error = errno;
        failed("cannot rename '" + temporary_ + "' to it: " + std::strerror(error));
    }
}

void VideoOutput::abandon() {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (child_ > 0) {
        kill(-child_, SIGKILL);  // its group: whatever it started goes too
        kill(child_, SIGKILL);
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
    if (frames_ > 0 || width_ > 0) std::remove(temporary_.c_str());
}

}  // namespace varnu::render
