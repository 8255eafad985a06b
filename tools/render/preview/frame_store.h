// The newest rendered frame and its encodings for the page. A frame is
// encoded as soon as it is put, on a thread of its own, in the format the
// page asked for last, so that the encoding overlaps the page's request
// for it and the next render.
#pragma once

#include "preview_session.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace varnu::render::preview {

enum class FrameFormat { rgba, png };

class FrameStore {
public:
    FrameStore();
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    void put(const RenderedPreview& frame);

    struct Encoded {
        long number = 0;
        int width = 0, height = 0;
        std::shared_ptr<const std::string> bytes;
        double encode_ms = 0;  // time spent making these bytes, wherever it was spent
    };
    // The newest frame in that format (waits for an encoding under way);
    // none before the first frame.
    std::optional<Encoded> encoded(FrameFormat format);

private:
    struct Entry;
    Encoded encode(Entry& entry, FrameFormat format);
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Entry> latest_;
    bool fresh_ = false;  // latest_ not yet taken by the encoder
    FrameFormat wanted_ = FrameFormat::png;
    bool stopping_ = false;
    std::thread encoder_;
};

}  // namespace varnu::render::preview
