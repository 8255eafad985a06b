#include "report_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace varnu::render {

namespace {

constexpr size_t kMaxText = 2000;

const char* kind_name(Report::Kind kind) {
    switch (kind) {
    case Report::Kind::start: return "start";
    case Report::Kind::ran: return "ran";
    case Report::Kind::done: return "done";
    case Report::Kind::failed: return "failed";
    case Report::Kind::script: return "script";
    case Report::Kind::fatal: return "fatal";
    case Report::Kind::end: return "end";
    }
    return "end";
}

}  // namespace

std::string format_report(const Report& report) {
    std::string line = std::to_string(report.sender) + ' ' + kind_name(report.kind);
    line += ' ';
    line += std::to_string(report.frame);
    if (!report.text.empty()) {
        line += ' ';
        // Bounded so that a line stays one atomic write on the pipe.
        for (char c : report.text.substr(0, kMaxText)) line += c == '\n' || c == '\r' ? ' ' : c;
    }
    line += '\n';
    return line;
}

std::optional<Report> parse_report(const std::string& text) {
    using K = Report::Kind;
    Report r;
    size_t after_sender = text.find(' ');
    if (after_sender == std::string::npos) return std::nullopt;
    auto [at, bad] = std::from_chars(text.data(), text.data() + after_sender, r.sender);
    if (after_sender == 0 || bad != std::errc() || at != text.data() + after_sender) return std::nullopt;
    std::string line = text.substr(after_sender + 1);
    size_t space = line.find(' ');
    if (space == std::string::npos) return std::nullopt;
    std::string name = line.substr(0, space);
    bool known = false;
    for (K k : {K::start, K::ran, K::done, K::failed, K::script, K::fatal, K::end})
        if (name == kind_name(k)) r.kind = k, known = true;
    if (!known) return std::nullopt;
    size_t end = line.find(' ', space + 1);
    std::string number = line.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
    auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), r.frame);
    if (number.empty() || error != std::errc() || stop != number.data() + number.size()) return std::nullopt;
    if (end != std::string::npos) r.text = line.substr(end + 1);
    return r;
}

ReportWriter::ReportWriter(std::string fifo_path) : path_(std::move(fifo_path)) { reopen(); }

ReportWriter::~ReportWriter() {
    if (still_ours()) close(fd_);
}

bool ReportWriter::still_ours() const {
    struct stat now;
    return fd_ >= 0 && fstat(fd_, &now) == 0 && now.st_dev == device_ && now.st_ino == inode_;
}

void ReportWriter::reopen() {
    // The old number is not closed: it may belong to whatever a script opened there.
    fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat opened;
    if (fd_ >= 0 && fstat(fd_, &opened) == 0) {
        device_ = opened.st_dev;
        inode_ = opened.st_ino;
    }
}

void ReportWriter::send(const Report& report) {
    std::lock_guard lock(mutex_);
    if (!still_ours()) reopen();
    if (fd_ < 0) return;
    Report signed_report = report;
    signed_report.sender = getpid();
    std::string line = format_report(signed_report);
    // Lines are far shorter than PIPE_BUF, so one write is never interleaved.
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the supervisor is gone; the frame file is there regardless
        done += size_t(n);
    }
}

}  // namespace varnu::render
