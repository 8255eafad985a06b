// The command line: an optional project file, flags that override it, and
// what to do. Flags are kept as overrides applied over the loaded project
// in the order given.
#pragma once

#include "project.h"
#include "worker_assignment.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnu::render {

enum class Action { render, dry_run, about, list_params, help, preview };

struct CommandLine {
    std::optional<std::string> project_file;
    Action action = Action::render;
    std::vector<std::function<void(Project&)>> overrides;

    // --preview: where the page is served; port 0 takes a free one.
    std::string preview_bind = "127.0.0.1";
    int preview_port = 0;

    // --chunk K/N: this process renders the K-th (from 1) of N contiguous
    // chunks of the frame range, as one task of a render farm's job array.
    std::optional<std::pair<int, int>> chunk;

    // --contact-sheet COLSxROWS: every Kth frame in one image (contact_sheet.h).
    std::optional<std::pair<int, int>> contact_sheet;

    // Set only in the worker processes the supervisor starts.
    std::optional<WorkerAssignment> worker;

    // The flags given ("--output"), for settings that depend on which were.
    std::set<std::string> given;
    bool has(const std::string& flag) const { return given.count(flag) > 0; }

    // The project file (or the defaults) with every flag applied. Where
    // did the file choose the destination (a video, PNG frames or none), a
    // destination flag chooses again: --output or --null over the file's
    // video, --output or --video over its "null".
    Project effective_project() const;

private:
    void narrow_to_still(Project& project) const;
};

// One line for each setting that the render takes otherwise than written:
// one without effect (--preroll with one process, --crf without a video,
// --output beside --video...) and keys not in frame order, which are
// sorted. Empty when everything is as written.
std::vector<std::string> settings_notes(const CommandLine& command_line, const Project& project);

// Throws RenderError(usage) naming the flag.
CommandLine parse_command_line(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace varnu::render
