// The line protocol between a worker and its supervisor. Workers write one
// line per event to a named pipe in a folder only the supervisor made; a
// worker checks before every line that its descriptor is still that pipe and
// opens it again by name when a script closed or replaced it, so what the
// supervisor hears matches what is on disk. Every line names the process
// that sent it: a child a script forked shares the pipe, and the supervisor
// hears only the worker it started.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace varnu::render {

struct Report {
    enum class Kind {
        start,   // the frame begins (preroll frames too)
        ran,     // a preroll frame ran; nothing was written
        done,    // the frame was written
        failed,  // the render returned an error; nothing was written
        script,  // the frame's script raised or did not run (sent before done)
        fatal,   // the worker stops with a RenderError; `frame` holds the exit code
        end      // the worker finished what it was given, or was asked to stop
    };
    long sender = 0;  // the process that wrote the line
    Kind kind = Kind::end;
    int frame = 0;
    std::string text;  // one line: the error, or the script's first line of failure
};

std::string format_report(const Report& report);
std::optional<Report> parse_report(const std::string& line);

// Worker side. Opening blocks until the supervisor holds the pipe open,
// which it does before the worker starts.
class ReportWriter {
public:
    explicit ReportWriter(std::string fifo_path);
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;
    // Writes one line, from any thread, under this process's id; quietly
    // gives up when the supervisor is gone.
    void send(const Report& report);

private:
    bool still_ours() const;
    void reopen();

    std::mutex mutex_;
    std::string path_;
    int fd_ = -1;
    unsigned long device_ = 0, inode_ = 0;
};

}  // namespace varnu::render
