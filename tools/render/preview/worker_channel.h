// The messages between the preview server and its worker process, over a
// stream socket: a JSON text and, for a frame, its pixels. The pixels lie in
// memory the worker shares with the server (a memfd, handed over once and
// again only when a frame needs more), so that a frame costs a copy into it
// and one out instead of a trip through the socket. The worker writes it
// only while rendering a frame it was asked for, after the server took the
// last one out.
#pragma once

#include "project.h"

#include <varnu_host/world.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace varnu::render::preview {

struct WorkerMessage {
    Json body;
    // A frame's pixels (body holds "width", "height", "rowbytes"), in a world
    // that goes back to its channel's pool when the last holder lets go:
    // frames of one size reuse memory already mapped.
    std::shared_ptr<host::World> image;
};

// One end of the conversation; each side keeps its own.
class WorkerChannel {
public:
    explicit WorkerChannel(int socket) : socket_(socket) {}
    ~WorkerChannel();
    WorkerChannel(const WorkerChannel&) = delete;
    WorkerChannel& operator=(const WorkerChannel&) = delete;

    // Writes the whole message; false when the other end is gone.
    bool send(const Json& body, const host::World* image = nullptr);
    // Reads one message. None when the other end closed, the bytes do not
    // make a message, or `deadline` passed (the socket then holds part of
    // one: the caller gives up on it).
    std::optional<WorkerMessage> read(std::chrono::steady_clock::time_point deadline);

private:
    bool map(int memory, size_t size);
    void unmap();
    std::shared_ptr<host::World> world(int32_t width, int32_t height, int32_t rowbytes);

    struct Pool {
        std::mutex mutex;
        std::vector<std::unique_ptr<host::World>> free;
    };
    std::shared_ptr<Pool> pool_ = std::make_shared<Pool>();

    int socket_;
    int memory_ = -1;  // the shared pixels
    void* mapped_ = nullptr;
    size_t size_ = 0;
};

// The largest JSON text and frame accepted: a flood from a confused peer
// ends the conversation instead of the memory.
constexpr uint64_t kMaxMessageText = uint64_t(64) << 20;
constexpr uint64_t kMaxMessagePixels = uint64_t(1) << 31;

}  // namespace varnu::render::preview
