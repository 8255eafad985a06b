// The supervisor: the renderer's own process, which never runs a script. It
// cuts the frame range into chunks, starts a worker process for each (this
// program again, with the worker flags), and listens to their reports. It
// owns interruption, ends a worker stuck on a frame past twice the frame
// time limit, and starts a new worker for the rest of a chunk after one
// died on a frame. Each worker has a process group of its own, ended with
// it, and dies with the supervisor.
#pragma once

#include "project.h"
#include "script_failure.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace varnu::render {

// n contiguous chunks covering the range in order, sizes differing by at most one.
std::vector<FrameRange> split_frames(const FrameRange& range, int n);

struct SupervisorPlan {
    std::string program;             // the renderer, run again as each worker
    std::vector<std::string> args;   // the render's flags, handed to every worker
    std::vector<FrameRange> chunks;  // one worker each
    int run_from = 0;                // with --preroll, the range's start; else each chunk's own
    bool preroll = false;
    std::vector<int> keep;           // sorted; --resume: frames whole on disk, run but not written
    double frame_time_limit = 0;     // seconds; 0: none
};

// What the supervisor hears, passed on as it happens.
struct SupervisorEvents {
    std::function<void(int frame)> written;
    std::function<void(int frame, const std::string& why)> failed;
    std::function<void(int frame, const ScriptFailure&)> script_failed;
    std::function<void(int frame, const std::string& hint)> hint;  // the script's hint, as the plug-in said it
    std::function<void(const std::string& line)> note;  // a worker died, was ended or replaced
    std::function<void()> before_output;                // a worker's text is about to be passed on
};

struct SupervisorResult {
    int fatal_code = 0;       // the first worker that stopped with a RenderError
    bool interrupted = false;
    bool frames_lost = false;  // a worker died outside any frame; its chunk's rest is not rendered
};

// `interrupts` counts Ctrl-C (and SIGTERM) as the signal handler sees them.
// The first asks every worker to stop after its frame; the second, or twice
// the frame time limit (10 s without one) after the first, ends them. A
// worker that stops or dies while there was none has crashed.
SupervisorResult supervise(const SupervisorPlan& plan, const SupervisorEvents& events,
                           const std::atomic<int>& interrupts);

// "killed by SIGKILL", "ended with status 3".
std::string describe_exit(int wait_status);

}  // namespace varnu::render
