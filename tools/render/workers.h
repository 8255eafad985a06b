// Parallel rendering: the frame range is cut into contiguous chunks, and
// each is rendered by a new process running this program again with
// --chunk. Workers report every frame on a pipe of their own.
#pragma once

#include "project.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace varnu::render {

// n contiguous chunks covering the range in order, sizes differing by at most one.
std::vector<FrameRange> split_frames(const FrameRange& range, int n);

struct FrameReport {
    int frame = 0;
    bool failed = false;
    std::string message;  // the host's message when the render returned an error
};

// Worker side: one line per written frame on the report pipe.
void send_report(int fd, const FrameReport& report);

// Parent side: runs `program extra_args... --chunk A-B --report-fd N` for
// every chunk and passes on each report as it arrives. When `interrupted`
// becomes true the workers are asked to stop (SIGINT) and are waited for.
// Returns 0 when every worker finished, 130 when interrupted, the render
// failure code when frames failed, or the exit code of the first worker
// that failed outright (the others are then stopped).
int run_workers(const std::string& program, const std::vector<std::string>& args,
                const std::vector<FrameRange>& chunks,
                const std::function<void(const FrameReport&)>& on_report,
                const std::atomic<bool>& interrupted);

}  // namespace varnu::render
