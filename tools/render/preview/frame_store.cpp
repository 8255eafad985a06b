#include "frame_store.h"

#include "frame_encoding.h"

#include <chrono>

namespace varnu::render::preview {

struct FrameStore::Entry {
    RenderedPreview frame;
    std::mutex mutex;  // held while an encoding is made
    std::shared_ptr<const std::string> bytes[2];
    double ms[2] = {0, 0};
};

FrameStore::FrameStore() : encoder_([this] { run(); }) {}

FrameStore::~FrameStore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    encoder_.join();
}

void FrameStore::put(const RenderedPreview& frame) {
    auto entry = std::make_shared<Entry>();
    entry->frame = frame;
    {
        std::lock_guard lock(mutex_);
        latest_ = entry;
        fresh_ = true;
    }
    changed_.notify_all();
}

std::optional<FrameStore::Encoded> FrameStore::encoded(FrameFormat format) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        wanted_ = format;
        entry = latest_;
    }
    if (!entry) return std::nullopt;
    return encode(*entry, format);
}

FrameStore::Encoded FrameStore::encode(Entry& entry, FrameFormat format) {
    std::lock_guard lock(entry.mutex);
    int slot = int(format);
    if (!entry.bytes[slot]) {
        auto start = std::chrono::steady_clock::now();
        const host::World& image = *entry.frame.image;
        entry.bytes[slot] = std::make_shared<const std::string>(format == FrameFormat::png ? encode_png(image)
                                                                                          : encode_rgba(image));
        entry.ms[slot] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    return {entry.frame.number, entry.frame.image->width(), entry.frame.image->height(), entry.bytes[slot],
            entry.ms[slot]};
}

void FrameStore::run() {
    for (;;) {
        std::shared_ptr<Entry> entry;
        FrameFormat format;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || fresh_; });
            if (stopping_) return;
            entry = latest_;
            format = wanted_;
            fresh_ = false;
        }
        encode(*entry, format);
    }
}

}  // namespace varnu::render::preview
