// What a frame's console says about its script: whether it raised, could
// not be opened or did not run at all, read from the stderr half that the
// plug-in hands the host every frame. The frame itself is still written
// (the console on it is the effect's own report); the renderer tells the
// caller in its summary and its exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varnu::render {

struct ScriptFailure {
    enum class Kind { raised, not_opened, not_run };
    Kind kind = Kind::raised;
    // "IndexError: list index out of range (vrpy15.py, line 12)", or the path
    // that could not be opened, or the bridge's own line.
    std::string text;
    bool operator==(const ScriptFailure&) const = default;
};

// The first failure in a frame's stderr text, if any. A chained traceback
// (`raise X from Y`, or raised while handling) is told by the exception
// that ended the frame, the last of the chain; when the frame time limit
// stopped the script on the way, the summary names the limit first.
std::optional<ScriptFailure> find_script_failure(const std::string& stderr_text);

// "script raised on frames 72-95: ..." lines, one per distinct failure, in
// the order first seen.
struct FrameScriptFailure {
    int frame = 0;
    ScriptFailure failure;
};
std::vector<std::string> summarise_script_failures(std::vector<FrameScriptFailure> failures);

// The plug-in's hints for mistakes that raise nothing ("hint: " lines of a
// frame's stderr half), each without its prefix, in order.
std::vector<std::string> find_script_hints(const std::string& stderr_text);

// A render's hints, one per kind, in the order first heard, each with the
// first frame it came on. Every process says each kind once; hints that
// differ only in the call and the numbers they name are one kind, so that
// several processes make one line.
class ScriptHints {
public:
    void add(int frame, const std::string& hint);
    // "hint (frame 12): set_source_rgb(63, 167, 255): cairo colours are ...".
    std::vector<std::string> summary() const;

private:
    struct Heard {
        std::string kind, text;
        int frame = 0;
    };
    std::vector<Heard> heard_;
};

// Kinds travel between processes as one word.
const char* script_failure_word(ScriptFailure::Kind kind);
// A script report that carries a hint instead of a failure starts with this word.
constexpr char kScriptHintWord[] = "hint";
std::optional<ScriptFailure::Kind> script_failure_kind(const std::string& word);

}  // namespace varnu::render
