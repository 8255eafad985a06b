// A worker: the process that renders. The supervisor starts one for every
// chunk of the frame range (one for --jobs 1 too) and gives it the frames to
// write, where to start running (earlier with --preroll) and frames to pass
// over. It reports every frame on the supervisor's pipe and writes frames to
// disk itself.
#pragma once

#include "project.h"
#include "worker_assignment.h"

#include <atomic>

namespace varnu::render {

// Renders the assignment and returns the process's exit code. `stop` is set
// by the supervisor's request to stop after the frame being rendered.
int run_worker(const Project& project, const WorkerAssignment& assignment, const std::atomic<bool>& stop);

}  // namespace varnu::render
