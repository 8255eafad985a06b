#include "worker.h"

#include "console_printer.h"
#include "failure.h"
#include "frame_pattern.h"
#include "frame_writer.h"
#include "atomic_file.h"
#include "render_instance.h"
#include "report_channel.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace varnu::render {

namespace {

std::atomic<int> g_writing{0};       // threads writing frames and reporting them
std::atomic<bool> g_end_now{false};  // the second SIGTERM came

[[noreturn]] void end_now() {
    remove_temporaries_in_progress();
    _exit(int(Failure::interrupted));
}

// Held while frames are written and reported, so that a second SIGTERM ends
// the process only once every frame on disk is reported. Made after the
// second SIGTERM, it never returns: the last writer out ends the process.
class Writing {
public:
    Writing() {
        g_writing.fetch_add(1);
        // The handler sets the flag before it reads the count: one of the two sees the other.
        if (!g_end_now.load()) return;
        leave();
        for (;;) pause();
    }
    ~Writing() { leave(); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

private:
    static void leave() {
        if (g_writing.fetch_sub(1) == 1 && g_end_now.load()) end_now();
    }
};

// A child a script forked behind the renderer's back (ctypes reaches libc's
// fork past Python's refusal) comes back from the frame as a copy of the
// worker without its threads: it must not report, write, or wait for
// encoders it does not have.
void leave_if_forked(pid_t worker) {
    if (getpid() != worker) _exit(0);
}

// The frames' files. PNGs are encoded in the background and written by the
// render thread between frames; once a stop is asked, the frames rendered by
// then are written at once by a thread of their own, since the render thread
// may be in a script that does not come back soon. A frame is reported done
// once its file is complete. --null renders into one kept world.
class Output {
public:
    Output(const Project& project, ReportWriter& reports, const std::atomic<bool>& stop) : reports_(reports) {
        if (project.discard) return;
        writer_.emplace(PngOptions{project.png_compression}, FrameWriter::threads_for(project.jobs));
        flusher_ = std::thread([this, &stop] {
            while (!finished_.load()) {
                if (stop.load()) {
                    flush();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~Output() {
        finished_.store(true);
        if (flusher_.joinable()) flusher_.join();
    }

    // Waiting for a free encoder is not the frame's time. A frame written to
    // free a world is reported here.
    host::World& next_world() {
        if (!writer_) return discarded_;
        std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
        Writing writing;
        host::World& world = writer_->next_world();
        report(writer_->write_encoded());
        return world;
    }

    void submit(int frame, const std::string& path) {
        std::lock_guard lock(mutex_);
        writer_->submit(frame, path);
    }

    bool writes() const { return writer_.has_value(); }

    // Writes what is encoded (with `wait`, what is queued) and reports it.
    void written(bool wait) {
        if (!writer_) return;
        std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
        Writing writing;
        report(wait ? writer_->finish() : writer_->write_encoded());
    }

private:
    // The flusher's: a failure is kept for the render thread to throw.
    void flush() {
        std::lock_guard lock(mutex_);
        try {
            Writing writing;
            report(writer_->finish());
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    // Memory running out while a frame is encoded is that frame's failure (a
    // script that kept too much, say), not the output's.
    void report(const std::vector<FrameWriter::Finished>& finished) {
        for (auto [frame, out_of_memory] : finished) {
            if (out_of_memory) reports_.send({0, Report::Kind::failed, frame, "out of memory while encoding the frame"});
            else reports_.send({0, Report::Kind::done, frame, ""});
        }
    }

    ReportWriter& reports_;
    std::mutex mutex_;
    std::optional<FrameWriter> writer_;
    host::World discarded_;
    std::exception_ptr failure_;
    std::atomic<bool> finished_{false};
    std::thread flusher_;
};

bool skipped(const WorkerAssignment& a, int frame) {
    for (int f : a.skip)
        if (f == frame) return true;
    return false;
}

bool kept(const WorkerAssignment& a, int frame) {
    return std::binary_search(a.keep.begin(), a.keep.end(), frame);
}

// The frames of the run after `frame`, `count` at the most, whose images
// are decoded meanwhile.
std::vector<int> frames_after(const WorkerAssignment& a, int frame, size_t count) {
    std::vector<int> next;
    for (int f = frame + 1; f <= a.write.last && next.size() < count; ++f)
        if (!skipped(a, f)) next.push_back(f);
    return next;
}

}  // namespace

void on_worker_sigterm(const siginfo_t* info, std::atomic<bool>& stop) {
    static std::atomic<int> supervisor_asked{0};
    bool user_sent = info != nullptr && info->si_code <= 0;
    if (user_sent && info->si_pid == getpid()) {
        signal(SIGTERM, SIG_DFL);
        raise(SIGTERM);  // delivered as the handler returns
        return;
    }
    stop.store(true);
    // Only the supervisor's second ends the worker at once: a scheduler that
    // signals every process of a job reaches the supervisor too, which then
    // asks once more.
    if (!user_sent || info->si_pid != getppid() || supervisor_asked.fetch_add(1) == 0) return;
    g_end_now.store(true);
    if (g_writing.load() == 0) end_now();
}

int run_worker(const Project& project, const WorkerAssignment& a, const std::atomic<bool>& stop) {
    const pid_t worker = getpid();
    ReportWriter reports(a.report_to);
    auto send = [&](Report::Kind kind, int frame, const std::string& text = "") {
        reports.send({0, kind, frame, text});
    };
    try {
        FramePattern names = FramePattern::parse(project.output_pattern, true);
        std::string folder = effective_output_folder(project);
        RenderInstance instance(project);
        std::optional<ConsolePrinter> console;
        if (project.console != ConsoleMode::off) console.emplace(stdout, project.console);
        instance.prepare({a.run_from, a.write.last});
        Output output(project, reports, stop);
        for (int frame = a.run_from; frame <= a.write.last && !stop; ++frame) {
            if (skipped(a, frame)) continue;
            host::World& world = output.next_world();
            send(Report::Kind::start, frame);
            RenderedFrame rendered;
            try {
                rendered = instance.render_in_order(frame, world, frames_after(a, frame, RenderInstance::kMostFramesAhead));
            } catch (const std::bad_alloc&) {
                leave_if_forked(worker);
                send(Report::Kind::failed, frame, "out of memory while rendering the frame");
                continue;
            } catch (...) {
                leave_if_forked(worker);
                throw;
            }
            leave_if_forked(worker);
            output.written(false);
            if (console) console->frame(frame, rendered.console_out, rendered.console_err, rendered.console_banner);
            for (const std::string& hint : find_script_hints(rendered.console_err))  // preroll's too: said once
                send(Report::Kind::script, frame, std::string(kScriptHintWord) + " " + hint);
            // Preroll, or a frame a resumed render found whole: run for the script's state only.
            if (frame < a.write.first || kept(a, frame)) {
                send(Report::Kind::ran, frame);
                continue;
            }
            if (rendered.error) {
                send(Report::Kind::failed, frame, *rendered.error);
                continue;
            }
            if (auto& f = rendered.script_failure)
                send(Report::Kind::script, frame, std::string(script_failure_word(f->kind)) + " " + f->text);
            if (!output.writes()) {
                send(Report::Kind::done, frame);
                continue;
            }
            // Rendered and waiting for its encoder: the supervisor no longer
            // times it or blames it for a crash, and counts it only when done.
            send(Report::Kind::ran, frame);
            output.submit(frame, (std::filesystem::path(folder) / names.format(frame)).string());
        }
        output.written(true);  // what was rendered is written, also when asked to stop
        send(Report::Kind::end, 0);
        return stop ? int(Failure::interrupted) : 0;
    } catch (const RenderError& error) {
        std::fprintf(stderr, "varnu-render: %s\n", error.what());
        send(Report::Kind::fatal, error.exit_code(), error.what());
        return error.exit_code();
    } catch (const host::HostError& error) {
        std::fprintf(stderr, "varnu-render: host: %s\n", error.what());
        send(Report::Kind::fatal, int(Failure::plugin), error.what());
        return int(Failure::plugin);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "varnu-render: out of memory while setting up the render\n");
        send(Report::Kind::fatal, int(Failure::output), "out of memory while setting up the render");
        return int(Failure::output);
    }
}

}  // namespace varnu::render
