// What the supervisor gives one worker, and the flags that carry it: the
// frames to write, where to start running (earlier with --preroll), frames
// to pass over and, with --resume, frames already whole to run unwritten.
#pragma once

#include "project.h"

#include <string>
#include <vector>

namespace varnu::render {

struct WorkerAssignment {
    FrameRange write;        // frames written
    int run_from = 0;        // the first frame run: write.first, or earlier to preroll
    std::vector<int> skip;   // frames not run at all (they crashed twice)
    std::string report_to;   // the supervisor's named pipe
    std::vector<int> keep;   // frames whole on disk (--resume): run for the script's state, not written
    bool operator==(const WorkerAssignment&) const = default;
};

// The flags that hand an assignment to a worker, and their reading back.
std::vector<std::string> assignment_flags(const WorkerAssignment& assignment);
// True when `flag` is one of them; its value is read into `assignment`.
bool read_assignment_flag(const std::string& flag, const std::string& value, WorkerAssignment& assignment);

}  // namespace varnu::render
