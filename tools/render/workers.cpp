/*
 * Divides a frame range among child processes and supervises them from a single-threaded poll
 * loop. Each child sends text lines over its own pipe; the parent joins the pieces into lines,
 * parses them and calls the report callback. A closed pipe marks the end of a worker, which is
 * then reaped for its exit code. Those codes decide whether the others are stopped and what the
 * caller gets back.
 */
#include "workers.h"

#include "failure.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnu::render {

std::vector<FrameRange> split_frames(const FrameRange& range, int n) {
    std::vector<FrameRange> chunks;
    int total = range.count(), first = range.first;
    for (int i = 0; i < n; ++i) {
        // The first total % n chunks take one extra frame: 0-47 over 5 gives 0-9, 10-19, 20-29,
        // 30-38 and 39-47. With more chunks than frames the empty ones are skipped, so fewer than
        // n come back.
        int size = total / n + (i < total % n ? 1 : 0);
        if (size == 0) continue;
        chunks.push_back({first, first + size - 1});
        first += size;
    }
    return chunks;
}

void send_report(int fd, const FrameReport& report) {
    std::string line = (report.failed ? "failed " : "done ") + std::to_string(report.frame);
    if (report.failed) {
        std::string message = report.message;
        // A newline ends a report, so one inside the message would split it in two.
        for (char& c : message)
            if (c == '\n') c = ' ';
        line += " " + message;
    }
    line += "\n";
    // One write per line: short lines on a pipe are never interleaved.
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the parent is gone; the frame file is there regardless
        done += size_t(n);
    }
}

namespace {

// report is -1 once the pipe is closed, and running stays true until the process is reaped.
// pending holds the start of a line whose end has not arrived.
struct Worker {
    pid_t pid = -1;
    int report = -1;
    std::string pending;
    bool running = true;
    int exit_code = 0;
};

FrameReport parse_report(const std::string& line) {
    FrameReport r;
    r.failed = line.rfind("failed ", 0) == 0;
    // Skips the word and its space. "failed 12 bad layer" gives frame 12 and "bad layer"; "done
    // 12" has no second space, so the number runs to the end of the line.
    size_t start = r.failed ? 7 : 5;
    size_t space = line.find(' ', start);
    r.frame = std::atoi(line.substr(start, space - start).c_str());
    if (r.failed && space != std::string::npos) r.message = line.substr(space + 1);
    return r;
}

Worker start_worker(const std::string& program, const std::vector<std::string>& args,
                    const FrameRange& chunk) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail(Failure::output, std::string("cannot make a pipe for a worker: ") + std::strerror(errno));
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    argv_text.push_back("--chunk");
    argv_text.push_back(std::to_string(chunk.first) + "-" + std::to_string(chunk.last));
    argv_text.push_back("--report-fd");
    // The child moves its pipe to this number after the fork, so the argument can be fixed
    // beforehand.
    argv_text.push_back("3");
    pid_t pid = fork();
    if (pid < 0) fail(Failure::output, std::string("cannot start a worker: ") + std::strerror(errno));
    if (pid == 0) {
        // The copy on fd 3 must survive exec: dup2 clears close-on-exec on it.
        if (fds[1] == 3) fcntl(3, F_SETFD, 0);
        else dup2(fds[1], 3);
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // If the parent kept the write end open, read would never report end of file and run_workers
    // would never finish.
    close(fds[1]);
    Worker w;
    w.pid = pid;
    w.report = fds[0];
    return w;
}

// Does one read, after poll has found the pipe ready. "done 4\ndo" reports frame 4 and keeps "do"
// for the next call.
void read_reports(Worker& w, const std::function<void(const FrameReport&)>& on_report) {
    char buffer[4096];
    ssize_t n = read(w.report, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        close(w.report);
        w.report = -1;
        return;
    }
    w.pending.append(buffer, size_t(n));
    size_t end;
    while ((end = w.pending.find('\n')) != std::string::npos) {
        on_report(parse_report(w.pending.substr(0, end)));
        w.pending.erase(0, end + 1);
    }
}

int wait_for(Worker& w) {
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Keeps stop_all from signalling a pid that has been reaped.
    w.running = false;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) return int(Failure::interrupted);
    // Follows the shell's convention: death by SIGKILL, signal 9, gives 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int run_workers(const std::string& program, const std::vector<std::string>& args,
                const std::vector<FrameRange>& chunks,
                const std::function<void(const FrameReport&)>& on_report,
                const std::atomic<bool>& interrupted) {
    std::vector<Worker> workers;
    for (auto& chunk : chunks) workers.push_back(start_worker(program, args, chunk));
    bool asked_to_stop = false;
    int first_failure = 0;
    auto stop_all = [&](int signal) {
        for (auto& w : workers)
            if (w.running) kill(w.pid, signal);
    };
    for (;;) {
        // Asked once only, because a worker's handler exits at once on a second signal.
        if (interrupted && !asked_to_stop) {
            stop_all(SIGINT);
            asked_to_stop = true;
        }
        // Rebuilt each round so that closed pipes drop out; owners[i] is the worker behind fds[i].
        std::vector<pollfd> fds;
        std::vector<Worker*> owners;
        for (auto& w : workers)
            if (w.report >= 0) {
                fds.push_back({w.report, POLLIN, 0});
                owners.push_back(&w);
            }
        if (fds.empty()) break;
        // The 100 ms limit bounds how long an interruption goes unnoticed while no reports arrive.
        int ready = poll(fds.data(), fds.size(), 100);
        if (ready < 0 && errno != EINTR) break;
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i)
            if (fds[i].revents) read_reports(*owners[i], on_report);
        // A worker that ended without finishing its chunk stops the others.
        for (auto& w : workers) {
            // Reaping waits for the pipe to close, so a worker's reports are all delivered before
            // its exit code is acted on.
            if (!w.running || w.report >= 0) continue;
            w.exit_code = wait_for(w);
            // Failed frames and interruption are not fatal: the other workers carry on with their
            // chunks.
            bool fatal = w.exit_code != 0 && w.exit_code != int(Failure::render) &&
                         w.exit_code != int(Failure::interrupted);
            if (fatal && first_failure == 0) {
                first_failure = w.exit_code;
                stop_all(SIGTERM);
            }
        }
    }
    bool any_render_failure = false, any_interrupted = false;
    for (auto& w : workers) {
        // Workers are still running here only if poll itself failed.
        if (w.running) w.exit_code = wait_for(w);
        any_render_failure |= w.exit_code == int(Failure::render);
        any_interrupted |= w.exit_code == int(Failure::interrupted);
    }
    // Checked first because workers stopped over this failure end as interrupted themselves, which
    // would hide the cause.
    if (first_failure) return first_failure;
    if (interrupted || any_interrupted) return int(Failure::interrupted);
    return any_render_failure ? int(Failure::render) : 0;
}

}  // namespace varnu::render
