// The preview server's side of its worker: the renderer started again with
// the same arguments as a preview worker (see preview_worker.h), asked one
// thing at a time. A request that has no answer by its deadline ends the
// worker; a worker that died is reaped and said how.
#pragma once

#include "worker_channel.h"

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnu::render::preview {

class WorkerProcess {
public:
    // `program` and `args` as for execv (args without the program); the
    // environment is this process's with the worker's socket added.
    // Throws RenderError(output) when it cannot start.
    WorkerProcess(const std::string& program, const std::vector<std::string>& args);
    ~WorkerProcess();  // ends it at once
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    using Clock = std::chrono::steady_clock;
    // Sends `request` and waits for the answer. None when the worker died or
    // the deadline passed; it has then been ended and reaped (see ended()).
    std::optional<WorkerMessage> ask(const Json& request, Clock::time_point deadline);
    // The next message without a request (the first: ready or fatal).
    std::optional<WorkerMessage> listen(Clock::time_point deadline);

    // Ends it now; safe from any thread (Ctrl-C), also after it ended.
    void kill_now();
    // Once ask() or listen() gave none: "was killed by SIGSEGV", "ended with
    // status 3", "was ended after its deadline".
    const std::string& ended() const { return ended_; }
    pid_t pid() const { return pid_; }

private:
    void end(bool deadline_passed);

    int socket_ = -1;
    std::unique_ptr<WorkerChannel> channel_;
    pid_t pid_ = -1;
    std::mutex mutex_;    // guards reaped_ against kill_now()
    bool reaped_ = false;
    std::string ended_;
};

// This process's own program and arguments, from /proc (for starting workers).
std::string own_program();
std::vector<std::string> own_arguments();

}  // namespace varnu::render::preview
