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

// Kinds travel between processes as one word.
const char* script_failure_word(ScriptFailure::Kind kind);
std::optional<ScriptFailure::Kind> script_failure_kind(const std::string& word);

}  // namespace varnu::render
