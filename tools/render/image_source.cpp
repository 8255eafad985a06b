#include "image_source.h"

#include "failure.h"
#include "png_reader.h"
#include "test_card.h"

#include <algorithm>
#include <filesystem>

namespace varnu::render {

DecodePool::DecodePool(int threads) {
    for (int n = 0; n < std::max(1, threads); ++n) threads_.emplace_back([this] { loop(); });
}

DecodePool::~DecodePool() {
    std::deque<std::packaged_task<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    work_ready_.notify_all();
    for (auto& t : threads_) t.join();
}

int DecodePool::threads_for(int decodes, int jobs) {
    int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(std::min(decodes, cores / std::max(1, jobs)), 1, 8);
}

std::future<void> DecodePool::run(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    std::future<void> done = task.get_future();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    work_ready_.notify_one();
    return done;
}

void DecodePool::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (stopping_) return;
        std::packaged_task<void()> task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();  // what it throws goes to its future
        lock.lock();
    }
}

void ImageSource::decode(const std::string& what, const std::string& file, host::World& into) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        fail(Failure::input, what + " image '" + file + "' does not exist");
    try {
        read_png_into(file, into);
    } catch (const PngReadError& e) {
        fail(Failure::input, what + " image '" + file + "' cannot be decoded: " + e.what());
    }
}

void ImageSource::load(const std::string& file) {
    if (!image_) image_ = std::make_shared<host::World>();
    decode(what_, file, *image_);
}

ImageSource ImageSource::test_card(int width, int height) {
    ImageSource source;
    source.what_ = "test card";
    source.image_ = std::make_shared<host::World>(make_test_card(width, height));
    source.loaded_ = true;
    return source;
}

ImageSource ImageSource::from_file(const std::string& file, const std::string& what) {
    ImageSource source;
    source.what_ = what;
    source.pattern_ = FramePattern::parse(file, false, Failure::input);
    return source;
}

void ImageSource::set_timing(const LayerTiming& timing, int range_first) {
    if (!timing.is_default() && pattern_ && !pattern_->is_numbered())
        fail(Failure::input, what_ + " '" + pattern_->pattern() +
                                 "' is a still: only a numbered sequence takes an offset, frames, hold or loop");
    timing_ = timing;
    range_first_ = range_first;
}

std::optional<int> ImageSource::file_frame(int frame) const {
    return timing_.sequence_frame(frame, range_first_);
}

void ImageSource::check(const FrameRange& frames) {
    if (!pattern_) return;
    if (!pattern_->is_numbered()) {
        load(pattern_->pattern());
        loaded_ = true;
        return;
    }
    std::error_code ec;
    std::optional<int> first_used, last_used;
    bool absent_somewhere = false;
    for (int f = frames.first; f <= frames.last; ++f) {
        std::optional<int> s = file_frame(f);
        if (!s) {
            absent_somewhere = true;
            continue;
        }
        first_used = std::min(first_used.value_or(*s), *s);
        last_used = std::max(last_used.value_or(*s), *s);
    }
    // Every file between the first and last used must be there, the ones a
    // loop or hold skips included: a gap is a mistake wherever it is.
    for (int s = first_used.value_or(0); first_used && s <= *last_used; ++s) {
        std::string file = pattern_->format(s);
        if (std::filesystem::is_regular_file(file, ec)) continue;
        bool none_before = s == *first_used;
        fail(Failure::input, what_ + " sequence '" + pattern_->pattern() +
                                 (none_before ? "' has no frame " : "' has a gap: no frame ") +
                                 std::to_string(s) + " ('" + file + "'; frames " +
                                 std::to_string(*first_used) + " to " + std::to_string(*last_used) +
                                 " are needed)");
    }
    if (absent_somewhere) {
        // Where the layer is not there it is transparent, at its frames' size.
        int sized_by = first_used.value_or(timing_.first.value_or(frames.first));
        host::World sample;
        decode(what_, pattern_->format(sized_by), sample);
        transparent_ = std::make_shared<const host::World>(sample.width(), sample.height(), PF_Pixel{0, 0, 0, 0});
    }
}

bool ImageSource::holds(int frame) const { return loaded_ && loaded_frame_ == frame && !lent_; }

void ImageSource::drop_front_decode() {
    ahead_.front().done.wait();  // a failure of a frame not rendered is nobody's
    spares_.push_back(std::move(ahead_.front().into));
    ahead_.pop_front();
}

bool ImageSource::decoding_ahead(int frame) const {
    return std::any_of(ahead_.begin(), ahead_.end(), [&](const Ahead& a) { return a.frame == frame; });
}

bool ImageSource::finish_started(std::optional<int> frame) {
    if (!started_) return false;
    Started started = std::move(*started_);
    started_.reset();
    if (!frame || started.frame != *frame) {
        started.done.wait();  // another frame came first: not these pixels
        return false;
    }
    started.done.get();  // throws the decode's failure, for this frame
    loaded_frame_ = *frame;
    loaded_ = true;
    lent_ = false;
    return true;
}

void ImageSource::start_frame(int render_frame, DecodePool& pool) {
    if (!is_sequence()) return;
    finish_started(std::nullopt);
    std::optional<int> s = file_frame(render_frame);
    if (!s || holds(*s) ||
        decoding_ahead(*s))
        return;
    if (!image_) image_ = std::make_shared<host::World>();
    loaded_ = false;  // a decode under way, or one that fails, leaves the pixels undefined
    auto job = [what = what_, file = pattern_->format(*s), into = image_] { decode(what, file, *into); };
    started_ = Started{*s, pool.run(std::move(job))};
}

std::shared_ptr<const host::World> ImageSource::frame(int render_frame) {
    lendable_ = false;
    std::optional<int> s = is_sequence() ? file_frame(render_frame) : render_frame;
    if (is_sequence()) finish_started(s);
    if (!s) return transparent_;
    int frame = *s;
    auto ahead = std::find_if(ahead_.begin(), ahead_.end(), [&](const Ahead& a) { return a.frame == frame; });
    if (ahead != ahead_.end() && !holds(frame)) {
        while (ahead_.front().frame != frame) drop_front_decode();  // frames that were skipped
        Ahead taken = std::move(ahead_.front());
        ahead_.pop_front();
        try {
            taken.done.get();  // throws the decode's failure, for this frame; the loaded one stays whole
        } catch (...) {
            spares_.push_back(std::move(taken.into));
            throw;
        }
        // The world it replaces stays the host's until the caller hands
        // over this one; decode_ahead() reuses it only after that.
        if (image_) spares_.push_back(std::move(image_));
        image_ = std::move(taken.into);
        loaded_frame_ = frame;
        loaded_ = true;
        lent_ = false;
    } else {
        if (ahead == ahead_.end()) {  // another frame came first: those decodes are not needed
            while (!ahead_.empty()) drop_front_decode();
        }
        if (is_sequence() && !holds(frame)) {
            loaded_ = false;  // a decode that fails leaves the world's pixels undefined
            load(pattern_->format(frame));
            loaded_frame_ = frame;
            loaded_ = true;
            lent_ = false;
        } else if (!loaded_) {
            load(pattern_->pattern());
            loaded_ = true;
        }
    }
    lendable_ = is_sequence();
    return image_;
}

std::shared_ptr<host::World> ImageSource::lend() {
    if (!lendable_) return nullptr;
    lent_ = true;
    return image_;
}

void ImageSource::decode_ahead(const std::vector<int>& render_frames, size_t depth, DecodePool& pool) {
    if (!is_sequence()) return;
    for (int render_frame : render_frames) {
        if (ahead_.size() >= depth) return;
        std::optional<int> s = file_frame(render_frame);
        if (!s || holds(*s) ||
            decoding_ahead(*s))
            continue;
        std::shared_ptr<host::World> into;
        if (!spares_.empty()) {
            into = std::move(spares_.back());
            spares_.pop_back();
        } else {
            into = std::make_shared<host::World>();
        }
        auto job = [what = what_, file = pattern_->format(*s), into] { decode(what, file, *into); };
        ahead_.push_back(Ahead{*s, into, pool.run(std::move(job))});
    }
}

std::string ImageSource::describe() const {
    if (!pattern_) return "test card " + std::to_string(image_->width()) + "x" +
                          std::to_string(image_->height());
    return (pattern_->is_numbered() ? "sequence " : "still ") + pattern_->pattern();
}

}  // namespace varnu::render
