#include "frame_writer.h"

#include "atomic_file.h"
#include "failure.h"

#include <algorithm>
#include <new>
#include <utility>

namespace varnu::render {

FrameWriter::FrameWriter(const PngOptions& options, int threads, size_t budget)
    : options_(options), budget_(budget), most_slots_(std::max(1, threads) + 1) {
    for (int n = 0; n < most_slots_ - 1; ++n) threads_.emplace_back([this] { encode_loop(); });
}

FrameWriter::~FrameWriter() {
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        work_ready_.notify_all();
        all_encoded_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
    }
    for (auto& t : threads_) t.join();
    std::sort(encoded_.begin(), encoded_.end(), [](auto& a, auto& b) { return a->sequence < b->sequence; });
    for (auto& slot : encoded_) {
        try {
            if (!slot->out_of_memory) write(*slot);
        } catch (...) {  // write_atomically removed the temporary file
        }
    }
}

int FrameWriter::threads_for(int jobs) {
    int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores / std::max(1, jobs) - 1, 1, 8);
}

int FrameWriter::slot_limit() const {
    if (frame_bytes_ == 0) return most_slots_;  // no frame seen yet
    return int(std::clamp(budget_ / frame_bytes_, size_t(2), size_t(most_slots_)));
}

void FrameWriter::note_size(const Slot& slot) {
    frame_bytes_ = std::max(frame_bytes_, slot.world.bytes().capacity() + slot.png.capacity());
}

void FrameWriter::give_back(std::unique_ptr<Slot> slot) {
    note_size(*slot);
    // A frame larger than the ones before may leave more slots than fit.
    if (slots_ > slot_limit()) --slots_;
    else free_.push_back(std::move(slot));
    slot_free_.notify_one();
}

int FrameWriter::worlds() {
    std::lock_guard lock(mutex_);
    return slots_;
}

bool FrameWriter::next_is_encoded() const {
    return std::any_of(encoded_.begin(), encoded_.end(),
                       [&](const auto& e) { return e->sequence == next_to_write_; });
}

void FrameWriter::throw_failure() {
    if (failure_) std::rethrow_exception(failure_);
}

host::World& FrameWriter::next_world() {
    std::unique_lock lock(mutex_);
    while (!current_) {
        // Every slot taken and no room for another: the render thread
        // writes an encoded frame to free one (it is between frames here),
        // or waits for an encoder.
        slot_free_.wait(lock, [&] {
            return !free_.empty() || slots_ < slot_limit() || next_is_encoded() || failure_;
        });
        throw_failure();
        if (!free_.empty()) {
            current_ = std::move(free_.back());
            free_.pop_back();
        } else if (slots_ < slot_limit()) {
            current_ = std::make_unique<Slot>();
            ++slots_;
        } else {
            lock.unlock();
            write_one();
            lock.lock();
        }
    }
    return current_->world;
}

void FrameWriter::submit(int frame, const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        throw_failure();
        if (!current_) throw std::logic_error("FrameWriter::submit without next_world");
        current_->frame = frame;
        current_->path = path;
        current_->sequence = submitted_++;
        note_size(*current_);
        queue_.push_back(std::move(current_));
    }
    work_ready_.notify_one();
}

void FrameWriter::write(Slot& slot) {
    write_atomically(slot.path, [&](const std::string& temporary) {
        try {
            write_file(temporary, slot.png);
        } catch (const std::runtime_error& e) {
            fail(Failure::output, "frame " + std::to_string(slot.frame) + " cannot be written to '" +
                                      slot.path + "': " + e.what());
        }
    });
}

bool FrameWriter::write_one() {
    std::unique_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        throw_failure();
        // Files are written in the order the frames came, whichever encoder
        // finished first.
        auto next = std::find_if(encoded_.begin(), encoded_.end(),
                                 [&](const auto& e) { return e->sequence == next_to_write_; });
        if (next == encoded_.end()) return false;
        slot = std::move(*next);
        encoded_.erase(next);
        ++next_to_write_;
    }
    auto back = [&] {
        std::lock_guard lock(mutex_);
        give_back(std::move(slot));
    };
    try {
        if (!slot->out_of_memory) write(*slot);
    } catch (...) {
        back();
        throw;
    }
    finished_.push_back({slot->frame, slot->out_of_memory});
    back();
    return true;
}

std::vector<FrameWriter::Finished> FrameWriter::write_encoded() {
    while (write_one()) {
    }
    return std::exchange(finished_, {});
}

std::vector<FrameWriter::Finished> FrameWriter::finish() {
    {
        std::unique_lock lock(mutex_);
        all_encoded_.wait(lock, [&] { return (queue_.empty() && busy_ == 0) || failure_; });
    }
    return write_encoded();
}

int FrameWriter::threads_per_frame() const {
    int encoders = int(threads_.size());
    int at_once = std::clamp(slot_limit() - 1, 1, encoders);
    return std::max(1, encoders / at_once);
}

void FrameWriter::encode_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;  // stopping, nothing left
        std::unique_ptr<Slot> slot = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        PngOptions options = options_;
        options.threads = threads_per_frame();
        lock.unlock();
        std::exception_ptr failure;
        auto failed = [&](const std::string& why) {
            failure = std::make_exception_ptr(RenderError(
                Failure::output,
                "frame " + std::to_string(slot->frame) + " cannot be written to '" + slot->path + "': " + why));
        };
        slot->out_of_memory = false;
        try {
            encode_png(slot->world, options, slot->png);
        } catch (const std::bad_alloc&) {
            slot->out_of_memory = true;
        } catch (const PngOutOfMemory&) {
            slot->out_of_memory = true;
        } catch (const std::exception& e) {
            failed(e.what());
        }
        lock.lock();
        --busy_;
        if (failure) {
            if (!failure_) failure_ = failure;
            give_back(std::move(slot));
            slot_free_.notify_all();
        } else {
            encoded_.push_back(std::move(slot));
            slot_free_.notify_one();  // the render thread may be waiting to write it
        }
        all_encoded_.notify_all();
    }
}

}  // namespace varnu::render
