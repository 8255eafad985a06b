// The script's console in the terminal. Every frame's stdout half starts
// with the plug-in's banner (welcome, version, Python, "executing:"), whose
// length the plug-in reports; it is printed once, and again only when it
// changes, and then each frame's own lines, prefixed by the frame number.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace varnu::render {

enum class ConsoleMode { off, all, errors };  // errors: the stderr halves only

// "true", "false" or "errors" as written in a project file or after --console=.
const char* console_mode_name(ConsoleMode mode);

class ConsolePrinter {
public:
    ConsolePrinter(std::FILE* out, ConsoleMode mode) : out_(out), mode_(mode) {}

    // Prints one frame's halves as the plug-in handed them, with the length
    // of the banner at the start of the stdout half when the plug-in said it.
    void frame(int frame, const std::string& stdout_half, const std::string& stderr_half,
               std::optional<size_t> banner_length);

private:
    void lines(int frame, const char* tag, const std::string& text, bool cut, std::string& block) const;

    std::FILE* out_;
    ConsoleMode mode_;
    std::string banner_;
};

}  // namespace varnu::render
