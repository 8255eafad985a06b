#include "console_printer.h"

#include <algorithm>

namespace varnu::render {

namespace {

// The plug-in stops appending to a half once it holds more than this many
// characters (and cuts any text at 9999): past it, output may be lost.
constexpr size_t kConsoleAppendLimit = 8800;

const char kExecuting[] = "executing: ";

// From a plug-in that does not say where its banner ends: everything up to
// and including the last "executing:" line (a script that prints such a
// line is misread).
size_t banner_end_by_text(const std::string& text) {
    size_t at = text.rfind(std::string("\n") + kExecuting);
    if (text.rfind(kExecuting, 0) == 0) at = 0;
    else if (at == std::string::npos) return 0;
    else ++at;
    size_t end = text.find('\n', at);
    return end == std::string::npos ? text.size() : end + 1;
}

}  // namespace

const char* console_mode_name(ConsoleMode mode) {
    switch (mode) {
    case ConsoleMode::off: return "false";
    case ConsoleMode::all: return "true";
    case ConsoleMode::errors: return "errors";
    }
    return "false";
}

void ConsolePrinter::lines(int frame, const char* tag, const std::string& text, bool cut,
                           std::string& block) const {
    std::string prefix = "frame " + std::to_string(frame) + tag + " ";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        block += prefix + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    if (cut)
        block += prefix + "[cut: the plug-in keeps about the first " + std::to_string(kConsoleAppendLimit) +
                 " characters of each half; what the script wrote after them is lost]\n";
}

void ConsolePrinter::frame(int frame, const std::string& stdout_half, const std::string& stderr_half,
                           std::optional<size_t> banner_length) {
    if (mode_ == ConsoleMode::off) return;
    std::string block;
    if (mode_ == ConsoleMode::all) {
        size_t end = banner_length ? std::min(*banner_length, stdout_half.size()) : banner_end_by_text(stdout_half);
        std::string banner = stdout_half.substr(0, end);
        if (!banner.empty() && banner != banner_) {
            banner_ = banner;
            block += banner;
        }
        lines(frame, ":", stdout_half.substr(end), stdout_half.size() > kConsoleAppendLimit, block);
    }
    lines(frame, " stderr:", stderr_half, stderr_half.size() > kConsoleAppendLimit, block);
    std::fputs(block.c_str(), out_);
    std::fflush(out_);
}

}  // namespace varnu::render
