// An image for every frame: a still, a numbered sequence (one file per
// frame), or the generated test card; a sequence's next frame decoded ahead
// on a few threads while the current one renders.
#pragma once

#include "frame_pattern.h"
#include "layer_timing.h"
#include "project.h"

#include <varnu_host/world.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varnu::render {

// The threads that decode ahead. A job holds everything it touches, and its
// owner takes the outcome (or the exception) through the job's future, so
// that a job whose owner is gone only finishes into memory it holds itself.
class DecodePool {
public:
    explicit DecodePool(int threads);
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;
    // Jobs not started are dropped, running ones finish; every thread is
    // joined, on whatever path the render ends.
    ~DecodePool();

    std::future<void> run(std::function<void()> job);
    size_t threads() const { return threads_.size(); }

    // For `decodes` decodes at once in one process of a render with `jobs`
    // processes: the machine's cores shared out, at most 8.
    static int threads_for(int decodes, int jobs);

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::deque<std::packaged_task<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

class ImageSource {
public:
    static ImageSource test_card(int width, int height);
    // A file name with %d is a sequence, anything else a still. `what` names
    // the source in messages ("input", "layer 2").
    static ImageSource from_file(const std::string& file, const std::string& what);

    // Which sequence frame stands at each render frame; `range_first` is
    // the render's first frame. Only sequences take a timing.
    void set_timing(const LayerTiming& timing, int range_first);

    // Every frame of the range must exist before any is rendered, so that a
    // gap is reported up front instead of half-way through. Stills are
    // decoded here. Throws RenderError(input).
    void check(const FrameRange& frames);
    // The image of a frame; throws RenderError(input) naming the file. A
    // still or the test card is the same world every frame, so that the
    // host is handed it once.
    std::shared_ptr<const host::World> frame(int frame);
    // Starts decoding the images of the frames that come next, in their
    // order, each into a world of its own, until `depth` decodes are under
    // way; frame() then takes them, and a failure is thrown there, as if the
    // frame were decoded then. The world frame() gave last is not touched,
    // so call this once the host holds it. Nothing for a still, the test
    // card, a frame whose file is the one loaded or one already under way.
    void decode_ahead(const std::vector<int>& frames, size_t depth, DecodePool& pool);
    // Starts decoding the image of `frame` into the source's own world on
    // `pool`, where frame() would decode it there itself (a sequence frame
    // neither loaded nor decoded ahead), so that the sequences of one frame
    // decode at once; frame() waits for it and throws its failure. Only
    // between commands: the world may be the one lent for the frame before.
    void start_frame(int frame, DecodePool& pool);
    // A sequence's world that frame() just gave, for the host to hand the
    // plug-in itself instead of a copy (null for a still, the test card, or
    // where the layer is absent). The plug-in may write it, so it is decoded
    // again before it is served again.
    std::shared_ptr<host::World> lend();
    bool is_sequence() const { return pattern_ && pattern_->is_numbered(); }
    // The pixel bytes of the frame loaded last (what a decode ahead adds).
    size_t frame_bytes() const { return image_ ? image_->bytes().size() : 0; }
    std::string describe() const;

private:
    // Decodes a file; throws RenderError(input) naming it.
    static void decode(const std::string& what, const std::string& file, host::World& into);
    // Decoded into the world the host shares, which is read at every command.
    void load(const std::string& file);
    // The file for a render frame; none where the layer is not there.
    std::optional<int> file_frame(int frame) const;
    // The loaded world holds that sequence frame's pixels as decoded.
    bool holds(int frame) const;
    // Whether a decode ahead of sequence frame `frame` is under way or done.
    bool decoding_ahead(int frame) const;
    // Waits for the first decode ahead and keeps its world as a spare.
    void drop_front_decode();
    // Waits for a decode start_frame() began; true when it was of sequence
    // frame `frame`, which is then loaded (its failure is thrown).
    bool finish_started(std::optional<int> frame);

    std::string what_;
    LayerTiming timing_;
    int range_first_ = 0;
    std::shared_ptr<const host::World> transparent_;  // a frame's size, for where the layer is not there
    std::optional<FramePattern> pattern_;  // none: the test card
    std::shared_ptr<host::World> image_;  // the still or test card, or the last frame read
    int loaded_frame_ = 0;
    bool loaded_ = false;
    bool lendable_ = false;  // frame() gave the sequence's own world
    bool lent_ = false;      // it was lent since it was decoded
    // A decode ahead: the sequence frame it is for, into a world of its own.
    struct Ahead {
        int frame;
        std::shared_ptr<host::World> into;
        std::future<void> done;
    };
    std::deque<Ahead> ahead_;  // in the order of the frames
    // A decode into image_ itself, begun by start_frame().
    struct Started {
        int frame;
        std::future<void> done;
    };
    std::optional<Started> started_;
    // Worlds free for the next decodes: given back by frame() and by
    // decodes not needed. With image_ and ahead_, one more than the depth.
    std::vector<std::shared_ptr<host::World>> spares_;
};

}  // namespace varnu::render
