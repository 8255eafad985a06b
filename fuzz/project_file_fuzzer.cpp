// Feeds arbitrary bytes to the renderer's project-file parser. A project file
// is user input: the parser may refuse it only with RenderError, and what it
// accepts must survive being written back out and read again unchanged.
#include "failure.h"
#include "project.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using varnu::render::RenderError;

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "project file fuzzer: %s\n%s\n", what, detail.c_str());
    std::abort();
}

void round_trip(const varnu::render::Project& project) {
    std::string written = varnu::render::project_to_json(project).dump();
    varnu::render::Project again;
    try {
        // No base folder: paths read back exactly as written (the default
        // output folder is relative to the current folder, not to a file).
        again = varnu::render::parse_project(written, project.source, "");
    } catch (const RenderError& error) {
        fault("a project written by project_to_json does not read back",
              written + "\n" + error.what());
    }
    std::string rewritten = varnu::render::project_to_json(again).dump();
    if (rewritten != written) fault("a project changes when written and read back", written + "\n" + rewritten);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    varnu::render::Project project;
    try {
        project = varnu::render::parse_project(text, "fuzz.json", "/fuzz/base");
        varnu::render::check_project(project);
    } catch (const RenderError&) {
        return 0;  // refused with a message: the one allowed way to say no
    }
    round_trip(project);
    return 0;
}
