// The preview's worker process: the renderer started again by the preview
// server, holding the instance (and so the script's interpreter). It answers
// the server's requests on a socket one at a time; a script that crashes or
// hangs it takes only this process, and the server starts another.
#pragma once

#include "command_line.h"

namespace varnu::render::preview {

// The environment variable that hands a started renderer its socket and
// makes it a preview worker.
inline constexpr const char* kWorkerSocketVariable = "VARNU_PREVIEW_WORKER_SOCKET";

// Serves requests on `fd` until the server closes it; returns the exit code.
// A project, parameter or plug-in that does not set up is reported as
// {"fatal": message, "code": exit code} before it returns that code.
int run_preview_worker(const CommandLine& command_line, int fd);

// The time limit the plug-in applies to a frame: the project's (put in the
// environment, where the plug-in reads it), the environment's, or the default.
double apply_frame_time_limit(const Project& project);

}  // namespace varnu::render::preview
