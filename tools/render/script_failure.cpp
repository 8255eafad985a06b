#include "script_failure.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace varnu::render {

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// `  File "/vrpy/vrpy15.py", line 12, in vrpy_main` -> "vrpy15.py, line 12".
std::string place_of(const std::string& file_line) {
    size_t open = file_line.find('"');
    size_t close = open == std::string::npos ? open : file_line.find('"', open + 1);
    if (close == std::string::npos) return "";
    std::string file = std::filesystem::path(file_line.substr(open + 1, close - open - 1)).filename();
    size_t line = file_line.find(", line ", close);
    if (line == std::string::npos) return file;
    size_t end = file_line.find(',', line + 7);
    return file + ", line " + file_line.substr(line + 7, end == std::string::npos ? end : end - line - 7);
}

// One traceback from its header on: the last `File` line gives the place,
// the first line that is not indented the exception, at `*exception_at`
// (lines.size() when the traceback was cut off).
ScriptFailure read_traceback(const std::vector<std::string>& lines, size_t header, size_t* exception_at) {
    std::string place, exception;
    *exception_at = lines.size();
    for (size_t i = header + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (starts_with(line, "  File \"")) {
            place = place_of(line);
        } else if (!line.empty() && line[0] != ' ') {
            exception = line;
            *exception_at = i;
            break;
        }
    }
    if (exception.empty()) exception = "(the traceback was cut off in the console)";
    return {ScriptFailure::Kind::raised, place.empty() ? exception : exception + " (" + place + ")"};
}

constexpr char kTracebackHeader[] = "Traceback (most recent call last):";

// The header of the traceback chained to the one whose exception is at
// `after` (`raise ... from ...`, or raised while handling), or 0 when none
// follows before another report begins.
size_t chained_header(const std::vector<std::string>& lines, size_t after) {
    bool chained = false;
    for (size_t i = after + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "The above exception was the direct cause of the following exception:" ||
            line == "During handling of the above exception, another exception occurred:") {
            chained = true;
        } else if (starts_with(line, kTracebackHeader)) {
            return chained ? i : 0;
        }
    }
    return 0;
}

constexpr char kLimitException[] = "vrpy_frame_time_limit: ";
constexpr char kLimitLine[] = "Error: frame time limit of ";

// The exception that ended the frame: the last of a chain. When the frame
// time limit stopped the script on the way, by an exception of the chain or
// inside a call that turned it into another (the bridge's line then says
// so), the limit is named first.
ScriptFailure read_traceback_chain(const std::vector<std::string>& lines, size_t header) {
    size_t exception_at = 0;
    std::string limit;
    ScriptFailure failure;
    for (;;) {
        failure = read_traceback(lines, header, &exception_at);
        if (exception_at == lines.size()) break;
        if (starts_with(lines[exception_at], kLimitException))
            limit = lines[exception_at].substr(sizeof kLimitException - 1);
        header = chained_header(lines, exception_at);
        if (header == 0) break;
    }
    for (const std::string& line : lines)
        if (limit.empty() && starts_with(line, kLimitLine)) limit = line.substr(7);
    if (!limit.empty() && !starts_with(failure.text, kLimitException))
        failure.text = limit + ", and it came out as " + failure.text;
    return failure;
}

}  // namespace

std::optional<ScriptFailure> find_script_failure(const std::string& stderr_text) {
    auto lines = lines_of(stderr_text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (starts_with(line, kTracebackHeader)) return read_traceback_chain(lines, i);
        // A script that does not compile has no header, only its place.
        if (starts_with(line, "  File \"") && i + 1 < lines.size()) {
            for (size_t j = i + 1; j < lines.size(); ++j) {
                if (lines[j].empty() || lines[j][0] == ' ') continue;
                if (lines[j].find("Error") != std::string::npos && lines[j].find(": ") != std::string::npos)
                    return ScriptFailure{ScriptFailure::Kind::raised, lines[j] + " (" + place_of(line) + ")"};
                break;
            }
        }
        if (starts_with(line, "Error: couldn't open "))
            return ScriptFailure{ScriptFailure::Kind::not_opened, line.substr(21)};
        for (const char* bridge : {"Error: Could not start python", "Error: Could not create a python interpreter",
                                   "Error: no memory for the instance's interpreter",
                                   "Error: Could not import library CAIRO"})
            if (starts_with(line, bridge)) return ScriptFailure{ScriptFailure::Kind::not_run, line.substr(7)};
    }
    return std::nullopt;
}

std::vector<std::string> find_script_hints(const std::string& stderr_text) {
    constexpr char kHintPrefix[] = "hint: ";
    std::vector<std::string> hints;
    for (const std::string& line : lines_of(stderr_text))
        if (starts_with(line, kHintPrefix)) hints.push_back(line.substr(sizeof kHintPrefix - 1));
    return hints;
}

void ScriptHints::add(int frame, const std::string& hint) {
    // The words of what the hint says after its call: "cairocoloursaredidyoumean".
    size_t call_end = hint.find("): ");
    std::string kind;
    for (char c : hint.substr(call_end == std::string::npos ? 0 : call_end + 3))
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') kind += c;
    auto same = std::find_if(heard_.begin(), heard_.end(), [&](const Heard& h) { return h.kind == kind; });
    if (same == heard_.end()) heard_.push_back({kind, hint, frame});
    else if (frame < same->frame) *same = {kind, hint, frame};  // processes report out of frame order
}

std::vector<std::string> ScriptHints::summary() const {
    std::vector<std::string> lines;
    for (const Heard& h : heard_) lines.push_back("hint (frame " + std::to_string(h.frame) + "): " + h.text);
    return lines;
}

const char* script_failure_word(ScriptFailure::Kind kind) {
    switch (kind) {
    case ScriptFailure::Kind::raised: return "raised";
    case ScriptFailure::Kind::not_opened: return "not_opened";
    case ScriptFailure::Kind::not_run: return "not_run";
    }
    return "raised";
}

std::optional<ScriptFailure::Kind> script_failure_kind(const std::string& word) {
    for (auto k : {ScriptFailure::Kind::raised, ScriptFailure::Kind::not_opened, ScriptFailure::Kind::not_run})
        if (word == script_failure_word(k)) return k;
    return std::nullopt;
}

std::vector<std::string> summarise_script_failures(std::vector<FrameScriptFailure> failures) {
    std::stable_sort(failures.begin(), failures.end(),
                     [](auto& a, auto& b) { return a.frame < b.frame; });
    // Distinct failures in the order first seen, each with its frames.
    std::vector<std::pair<ScriptFailure, std::vector<int>>> groups;
    for (auto& f : failures) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == f.failure; });
        if (it == groups.end()) groups.push_back({f.failure, {f.frame}});
        else it->second.push_back(f.frame);
    }
    std::vector<std::string> lines;
    for (auto& [failure, frames] : groups) {
        std::string ranges;
        for (size_t i = 0; i < frames.size();) {
            size_t j = i;
            while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
            if (!ranges.empty()) ranges += ", ";
            ranges += std::to_string(frames[i]);
            if (j > i) ranges += "-" + std::to_string(frames[j]);
            i = j + 1;
        }
        const char* what = failure.kind == ScriptFailure::Kind::raised       ? "raised"
                           : failure.kind == ScriptFailure::Kind::not_opened ? "could not be opened"
                                                                             : "did not run";
        lines.push_back(std::string("script ") + what + (frames.size() > 1 ? " on frames " : " on frame ") +
                        ranges + ": " + failure.text);
    }
    return lines;
}

}  // namespace varnu::render
