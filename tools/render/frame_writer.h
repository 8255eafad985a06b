// PNG frames encoded on background threads, so that the render thread never
// waits for zlib. The frames in flight are a small set of worlds (and their
// encoded bytes) reused from frame to frame, as many as a memory budget
// holds: memory stays bounded and, after the first frames, no new pixel
// memory is touched. The files themselves are
// written by the render thread between frames, never while a script runs
// (a script may close descriptors or change the umask), and each appears
// under its name only once complete (atomic_file.h).
#pragma once

#include "png_file.h"

#include <varnu_host/world.h>

#include <condition_variable>
#include <cstddef>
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
    // Two 4K frames' pixels: at 1080p every encoder has a frame to itself.
    static constexpr size_t kDefaultBudget = size_t(64) << 20;

    // `threads` encoders (at least 1). The frames held (the one rendered,
    // those queued, encoding or encoded and not yet written) are as many as
    // `budget` bytes of pixels and encoded bytes hold, at the size of the
    // largest frame so far: one more than the encoders at most, and two at
    // least, so that one frame renders while another is encoded.
    FrameWriter(const PngOptions& options, int threads, size_t budget = kDefaultBudget);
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
    // The worlds it holds now, free ones included.
    int worlds();

    // Encoders for one process of a render with `jobs` processes: the
    // machine's cores shared out, at most 8 (a 1080p frame takes zlib at the
    // default level about four times as long as an empty frame's render).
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
    int slot_limit() const;                  // with the lock held
    // Encoders left idle by a budget that holds fewer frames than there are
    // encoders (4K) share each frame's pieces instead: the threads for one
    // frame (which pieces it is cut into is the frame's own). With the lock
    // held.
    int threads_per_frame() const;
    void note_size(const Slot& slot);        // with the lock held
    void give_back(std::unique_ptr<Slot> slot);  // with the lock held
    bool write_one();  // false when nothing is encoded

    PngOptions options_;
    size_t budget_;
    int most_slots_;
    size_t frame_bytes_ = 0;  // the largest slot seen
    int slots_ = 0;           // in existence, wherever they are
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
