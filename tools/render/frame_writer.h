// PNG frames encoded on background threads, so that the render thread never
// waits for zlib. The frames in flight are a fixed set of worlds (and their
// encoded bytes) reused from frame to frame: memory stays bounded and, after
// the first frames, no new pixel memory is touched. The files themselves are
// written by the render thread between frames, never while a script runs
// (a script may close descriptors or change the umask), and each appears
// under its name only once complete (atomic_file.h).
#pragma once

#include "png_file.h"

#include <varnu_host/world.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnu::render {

class FrameWriter {
public:
    // `threads` encoders (at least 1); one world more than encoders waits
    // queued while they are busy.
    FrameWriter(const PngOptions& options, int threads);
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;
    // Encodes and writes what is queued (a rendered frame is not thrown
    // away); a failure here removes that frame's temporary file and is not
    // reported (the render is ending with another error).
    ~FrameWriter();

    // A world to render the next frame into. When every one is taken, writes
    // an encoded frame (counted by the next write_encoded()) or waits for an
    // encoder. Throws the first encoding failure, or RenderError(output) for
    // a frame that cannot be written.
    host::World& next_world();
    // Queues the world last given by next_world() for `path`.
    void submit(int frame, const std::string& path);
    // A frame taken off the queue: written, or not encoded for want of
    // memory (that frame's failure, not the output's).
    struct Finished {
        int frame;
        bool out_of_memory;
    };
    // Writes the frames encoded so far and returns them. Throws
    // RenderError(output) for the first that cannot be written.
    std::vector<Finished> write_encoded();
    // Waits until every queued frame is encoded, then writes them.
    std::vector<Finished> finish();

    // Encoders for one process of a render with `jobs` processes: the
    // machine's cores shared out, at most 4 (zlib at the default level keeps
    // up with the render thread at that).
    static int threads_for(int jobs);

private:
    struct Slot {
        host::World world;
        std::vector<uint8_t> png;
        int frame = 0;
        std::string path;
        long sequence = 0;  // submission order
        bool out_of_memory = false;
    };
    void encode_loop();
    void throw_failure();          // with the lock held
    bool next_is_encoded() const;  // with the lock held
    void write(Slot& slot);
    bool write_one();  // false when nothing is encoded

    PngOptions options_;
    std::mutex mutex_;
    std::condition_variable work_ready_, slot_free_, all_encoded_;
    std::vector<std::unique_ptr<Slot>> free_;
    std::unique_ptr<Slot> current_;  // handed out by next_world()
    std::deque<std::unique_ptr<Slot>> queue_, encoded_;
    int busy_ = 0;
    std::vector<Finished> finished_;  // render thread only
    long submitted_ = 0, next_to_write_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace varnu::render
