// The kinds of failure the renderer reports, each with its own exit code, and
// the one error type every step throws. main() turns it into one line and
// the exit code in a single place.
#pragma once

#include <stdexcept>
#include <string>

namespace varnu::render {

enum class Failure {
    usage = 2,        // a command-line flag that makes no sense
    project = 3,      // the project file: unreadable, bad JSON, wrong shape
    parameter = 4,    // unknown or ambiguous parameter, wrong kind, out of range
    input = 5,        // a missing or undecodable image, a gap in a sequence
    output = 6,       // output folder not writable, frames in the way, no ffmpeg
    plugin = 7,       // the plug-in does not load or refuses to set up
    render = 8,       // some frames failed: an error, a worker died on them, the time limit
    script = 9,       // frames written, but their scripts raised or did not run
    worker = 10,      // a worker died outside any frame: the rest of its chunk is missing
    interrupted = 130 // Ctrl-C: finished frames stay, nothing half-written
};

// What each exit code means, for --help.
inline const char* failure_meaning(Failure kind) {
    switch (kind) {
    case Failure::usage: return "bad command line";
    case Failure::project: return "bad project file";
    case Failure::parameter: return "bad parameter or value";
    case Failure::input: return "bad input image or sequence";
    case Failure::output: return "output cannot be written";
    case Failure::plugin: return "plug-in does not load";
    case Failure::render: return "some frames failed";
    case Failure::script: return "scripts raised or did not run on some frames";
    case Failure::worker: return "a worker died outside a frame; frames are missing";
    case Failure::interrupted: return "interrupted";
    }
    return "unknown";
}

class RenderError : public std::runtime_error {
public:
    RenderError(Failure kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    Failure kind() const { return kind_; }
    int exit_code() const { return static_cast<int>(kind_); }

private:
    Failure kind_;
};

[[noreturn]] inline void fail(Failure kind, const std::string& message) {
    throw RenderError(kind, message);
}

}  // namespace varnu::render
