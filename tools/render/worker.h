// A worker: the process that renders. The supervisor starts one for every
// chunk of the frame range (one for --jobs 1 too) and gives it the frames to
// write, where to start running (earlier with --preroll) and frames to pass
// over. It reports every frame on the supervisor's pipe and writes frames to
// disk itself.
#pragma once

#include "project.h"
#include "worker_assignment.h"

#include <signal.h>

#include <atomic>

namespace varnu::render {

// Renders the assignment and returns the process's exit code. `stop` is set
// by the supervisor's request to stop after the frame being rendered.
int run_worker(const Project& project, const WorkerAssignment& assignment, const std::atomic<bool>& stop);

// The worker's SIGTERM handler's work (async-signal-safe). A SIGTERM asks it
// to stop after its frame (`stop`), and its frames rendered by then are
// written at once, even while a script still runs; the supervisor's second
// ends it at once, but never between writing a frame and reporting it. A
// SIGTERM the process sent itself (a script's os.kill) ends it as it would
// any program: the supervisor sees the frame crash.
void on_worker_sigterm(const siginfo_t* info, std::atomic<bool>& stop);

}  // namespace varnu::render
