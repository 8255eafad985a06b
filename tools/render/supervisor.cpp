#include "supervisor.h"

#include "failure.h"
#include "report_channel.h"
#include "worker_assignment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <optional>

namespace varnu::render {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// How long a worker told to end at once has before SIGKILL.
constexpr auto kEndGrace = std::chrono::seconds(2);

// A private folder for the workers' pipes, removed with everything in it.
class PipeFolder {
public:
    PipeFolder() {
        std::string tmp = fs::temp_directory_path().string() + "/varnu-render.XXXXXX";
        if (!mkdtemp(tmp.data()))
            fail(Failure::output, "cannot make a folder for the workers' pipes: " + std::string(std::strerror(errno)));
        path_ = tmp;
    }
    ~PipeFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A pipe whose read end the supervisor keeps, non-blocking and close-on-exec.
struct Relay {
    int read = -1;
    std::string pending;
};

struct Worker {
    int number = 0;  // which chunk, from 1
    pid_t pid = -1;
    WorkerAssignment assignment;
    std::string fifo;
    int reports = -1;
    std::string pending;
    Relay out, err;  // the worker's stdout and stderr, passed on while it lives

    std::optional<int> current;  // the frame started and not yet finished
    Clock::time_point started;
    bool any_frame = false;      // it started at least one frame
    bool ended = false;          // it said it finished
    std::optional<int> fatal;
    bool ended_for_time = false;
    std::vector<int> finished;   // frames of its write range reported done or failed
};

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

std::string signal_name(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

std::string frames_text(const std::vector<int>& frames) {
    std::string text;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        text += (text.empty() ? "" : ", ") + std::to_string(frames[i]);
        if (j > i) text += "-" + std::to_string(frames[j]);
        i = j + 1;
    }
    return text;
}

class Supervisor {
public:
    Supervisor(const SupervisorPlan& plan, const SupervisorEvents& events) : plan_(plan), events_(events) {}

    SupervisorResult run(const std::atomic<int>& interrupts) {
        interrupts_ = &interrupts;
        for (size_t i = 0; i < plan_.chunks.size(); ++i) {
            WorkerAssignment a;
            a.write = plan_.chunks[i];
            a.run_from = plan_.preroll ? plan_.run_from : a.write.first;
            for (int f : plan_.keep)
                if (f >= a.write.first && f <= a.write.last) a.keep.push_back(f);
            start(int(i) + 1, a);
        }
        while (!workers_.empty()) {
            handle_interrupts(interrupts.load());
            poll_once();
            check_time_limits();
            reap();
        }
        return result_;
    }

private:
    void start(int number, WorkerAssignment a) {
        Worker w;
        w.number = number;
        w.fifo = pipes_.path() + "/w" + std::to_string(++started_);
        if (mkfifo(w.fifo.c_str(), 0600) != 0)
            fail(Failure::output, "cannot make a pipe for a worker: " + std::string(std::strerror(errno)));
        // Held open for reading and writing: never at end of file, so that only
        // the worker's exit, not who else holds the pipe, ends its reports.
        w.reports = open(w.fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        int out[2], err[2];
        if (w.reports < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            fail(Failure::output, "cannot make a pipe for a worker: " + std::string(std::strerror(errno)));
        a.report_to = w.fifo;
        w.assignment = a;
        std::vector<std::string> text = {plan_.program};
        text.insert(text.end(), plan_.args.begin(), plan_.args.end());
        for (auto& flag : assignment_flags(a)) text.push_back(flag);
        std::vector<char*> argv;
        for (auto& t : text) argv.push_back(t.data());
        argv.push_back(nullptr);
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid < 0) fail(Failure::output, "cannot start a worker: " + std::string(std::strerror(errno)));
        if (pid == 0) {
            // In a process group of its own, which is ended with it: what a
            // script leaves running (a background process, a child forked
            // behind Python's back) ends too. A terminal's Ctrl-C reaches
            // only the supervisor, which tells the worker when to stop.
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            signal(SIGINT, SIG_IGN);
            signal(SIGTERM, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // Out of the terminal's foreground group, a read of the terminal
            // would stop the worker: a script's input() gets end of file.
            int nothing = open("/dev/null", O_RDONLY);
            if (nothing >= 0 && nothing != STDIN_FILENO) {
                dup2(nothing, STDIN_FILENO);
                close(nothing);
            }
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            execv(plan_.program.c_str(), argv.data());
            _exit(127);
        }
        setpgid(pid, pid);  // either side may be first
        close(out[1]);
        close(err[1]);
        w.out.read = out[0];
        w.err.read = err[0];
        fcntl(w.out.read, F_SETFL, O_NONBLOCK);
        fcntl(w.err.read, F_SETFL, O_NONBLOCK);
        w.pid = pid;
        workers_.push_back(std::move(w));
    }

    void signal_all(int signal) {
        for (auto& w : workers_) kill(w.pid, signal);
    }

    void handle_interrupts(int count) {
        auto now = Clock::now();
        if (count >= 1 && !stop_asked_) {
            stop_asked_ = true;
            result_.interrupted = true;
            signal_all(SIGTERM);  // finish the frame, then stop
            double limit = plan_.frame_time_limit > 0 ? 2 * plan_.frame_time_limit : 10;
            stop_deadline_ = now + std::chrono::milliseconds(long(limit * 1000));
        }
        if (stop_asked_ && !ending_ && (count >= 2 || now >= stop_deadline_)) {
            ending_ = true;
            signal_all(SIGTERM);  // the second: remove the file being written and end now
            kill_deadline_ = now + kEndGrace;
        }
        if (ending_ && now >= kill_deadline_) signal_all(SIGKILL);
    }

    void poll_once() {
        std::vector<pollfd> fds;
        for (auto& w : workers_)
            for (int fd : {w.reports, w.out.read, w.err.read})
                if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 50) <= 0) return;
        for (auto& w : workers_) drain(w);
    }

    void drain(Worker& w) {
        char buffer[8192];
        for (;;) {
            ssize_t n = read(w.reports, buffer, sizeof buffer);
            if (n <= 0) break;
            w.pending.append(buffer, size_t(n));
        }
        for (size_t end; (end = w.pending.find('\n')) != std::string::npos;) {
            // Only the worker itself reports: not a child it forked that shares the pipe.
            if (auto report = parse_report(w.pending.substr(0, end)); report && report->sender == w.pid)
                handle(w, *report);
            w.pending.erase(0, end + 1);
        }
        pass_on(w.out, STDOUT_FILENO);
        pass_on(w.err, STDERR_FILENO);
    }

    void pass_on(Relay& relay, int to) {
        char buffer[8192];
        for (;;) {
            ssize_t n = relay.read < 0 ? 0 : read(relay.read, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n <= 0) {
                close_fd(relay.read);
                return;
            }
            if (events_.before_output) events_.before_output();
            for (ssize_t done = 0; done < n;) {
                ssize_t m = write(to, buffer + done, size_t(n - done));
                if (m < 0 && errno == EINTR) continue;
                if (m <= 0) break;
                done += m;
            }
        }
    }

    void handle(Worker& w, const Report& r) {
        switch (r.kind) {
        case Report::Kind::start:
            w.current = r.frame;
            w.started = Clock::now();
            w.any_frame = true;
            break;
        case Report::Kind::ran:
            w.current.reset();
            break;
        case Report::Kind::done:
            // A frame's file may be finished while the next frame renders.
            if (w.current == r.frame) w.current.reset();
            w.finished.push_back(r.frame);
            if (events_.written) events_.written(r.frame);
            break;
        case Report::Kind::failed:
            w.current.reset();
            w.finished.push_back(r.frame);
            if (events_.failed) events_.failed(r.frame, r.text);
            break;
        case Report::Kind::script: {
            size_t space = r.text.find(' ');
            std::string word = r.text.substr(0, space);
            std::string rest = space == std::string::npos ? "" : r.text.substr(space + 1);
            if (word == kScriptHintWord && events_.hint) events_.hint(r.frame, rest);
            auto kind = script_failure_kind(word);
            if (kind && events_.script_failed)
                events_.script_failed(r.frame, {*kind, space == std::string::npos ? "" : r.text.substr(space + 1)});
            break;
        }
        case Report::Kind::fatal:
            w.fatal = r.frame;
            break;
        case Report::Kind::end:
            w.ended = true;
            break;
        }
    }

    void check_time_limits() {
        if (plan_.frame_time_limit <= 0) return;
        auto limit = std::chrono::milliseconds(long(2000 * plan_.frame_time_limit));
        for (auto& w : workers_)
            if (w.current && !w.ended_for_time && Clock::now() - w.started > limit) {
                w.ended_for_time = true;
                kill(w.pid, SIGKILL);
            }
    }

    void reap() {
        for (auto it = workers_.begin(); it != workers_.end();) {
            // Seen ended but not yet reaped, so that its process group's
            // number cannot have passed to another: what is left in it ends.
            siginfo_t exited{};
            int seen = waitid(P_PID, id_t(it->pid), &exited, WEXITED | WNOHANG | WNOWAIT);
            if ((seen == 0 && exited.si_pid == 0) || (seen < 0 && errno == EINTR)) {
                ++it;
                continue;
            }
            kill(-it->pid, SIGKILL);
            int status = 0;
            while (waitpid(it->pid, &status, 0) < 0 && errno == EINTR) {
            }
            Worker w = std::move(*it);
            it = workers_.erase(it);
            drain(w);  // what it wrote before it ended is still in the pipes
            close_fd(w.reports);
            close_fd(w.out.read);
            close_fd(w.err.read);
            unlink(w.fifo.c_str());
            ended(w, status);
        }
    }

    std::string who(const Worker& w) const {
        return "worker " + std::to_string(w.number) + " (pid " + std::to_string(w.pid) + ")";
    }

    void note(const std::string& line) {
        if (events_.note) events_.note(line);
    }

    void ended(Worker& w, int status) {
        if (w.fatal) {
            if (result_.fatal_code == 0) {
                result_.fatal_code = *w.fatal;
                stop_others();
            }
            return;
        }
        // Stopped as asked: by the user's Ctrl-C or SIGTERM, which this
        // process got too (perhaps a moment after the worker), or for another
        // worker's error.
        if (stop_asked_ || interrupts_->load() > 0 || result_.fatal_code) return;
        std::vector<int> rest = unfinished(w);
        if (w.ended && rest.empty()) return;
        // Anything else is a crash: a worker that stopped with frames to go
        // was stopped by a signal the renderer did not send.
        std::string how = w.ended ? "stopped on a signal the renderer did not send" : describe_exit(status);
        if (w.current) {
            died_on_frame(w, *w.current, how);
            return;
        }
        if (w.any_frame && !rest.empty()) {
            // Between frames: nothing to blame, the rest goes to a new worker.
            note(who(w) + " " + how + " between frames; frames " + frames_text(rest) + " go to a new worker");
            WorkerAssignment next = w.assignment;
            next.write.first = rest.front();
            if (!plan_.preroll) next.run_from = next.write.first;
            start(w.number, next);
            return;
        }
        if (rest.empty()) return;
        result_.frames_lost = true;
        note(who(w) + " " + how + (w.any_frame ? "" : " before its first frame") + "; frames " +
             frames_text(rest) + " are not rendered");
    }

    void died_on_frame(const Worker& w, int frame, const std::string& how) {
        int tries = ++crashes_[frame];
        WorkerAssignment next = w.assignment;
        bool retry = tries == 1 && !w.ended_for_time;
        if (w.ended_for_time) {
            std::string limit = std::to_string(plan_.frame_time_limit);
            limit.erase(limit.find_last_not_of('0') + 1);
            if (limit.back() == '.') limit.pop_back();
            if (events_.failed)
                events_.failed(frame, "ended by the renderer after twice the frame time limit of " + limit + " s (" +
                                          who(w) + ")");
        } else if (retry) {
            note("frame " + std::to_string(frame) + ": " + who(w) + " " + how + "; the frame is tried again in a new worker");
        } else if (events_.failed) {
            events_.failed(frame, who(w) + " " + how + " on this frame twice; it is not tried again");
        }
        if (!retry) next.skip.push_back(frame);
        if (frame >= next.write.first) {
            next.write.first = retry ? frame : frame + 1;
            // Frames rendered before it whose files were still being encoded
            // died with the worker: they are rendered again.
            std::vector<int> rest = unfinished(w);
            if (!rest.empty() && rest.front() < next.write.first) next.write.first = rest.front();
        }
        if (!plan_.preroll) next.run_from = next.write.first;
        if (next.write.first <= next.write.last) start(w.number, next);
    }

    std::vector<int> unfinished(const Worker& w) const {
        std::vector<int> rest;
        for (int f = w.assignment.write.first; f <= w.assignment.write.last; ++f)
            if (std::find(w.finished.begin(), w.finished.end(), f) == w.finished.end() &&
                std::find(w.assignment.skip.begin(), w.assignment.skip.end(), f) == w.assignment.skip.end() &&
                !std::binary_search(w.assignment.keep.begin(), w.assignment.keep.end(), f))
                rest.push_back(f);
        return rest;
    }

    void stop_others() {
        stop_asked_ = true;
        signal_all(SIGTERM);
        stop_deadline_ = Clock::now() + std::chrono::seconds(10);
    }

    const SupervisorPlan& plan_;
    const SupervisorEvents& events_;
    const std::atomic<int>* interrupts_ = nullptr;
    PipeFolder pipes_;
    std::list<Worker> workers_;
    int started_ = 0;
    std::map<int, int> crashes_;
    bool stop_asked_ = false, ending_ = false;
    Clock::time_point stop_deadline_, kill_deadline_;
    SupervisorResult result_;
};

}  // namespace

std::vector<FrameRange> split_frames(const FrameRange& range, int n) {
    std::vector<FrameRange> chunks;
    int total = range.count(), first = range.first;
    for (int i = 0; i < n; ++i) {
        int size = total / n + (i < total % n ? 1 : 0);
        if (size == 0) continue;
        chunks.push_back({first, first + size - 1});
        first += size;
    }
    return chunks;
}

std::string describe_exit(int status) {
    if (WIFSIGNALED(status)) return "was killed by " + signal_name(WTERMSIG(status));
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

SupervisorResult supervise(const SupervisorPlan& plan, const SupervisorEvents& events,
                           const std::atomic<int>& interrupts) {
    Supervisor supervisor(plan, events);
    return supervisor.run(interrupts);
}

}  // namespace varnu::render
