#include "video_feed.h"

#include "png_reader.h"
#include "video_output.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

namespace varnu::render {

VideoFeed::VideoFeed(const std::string& video, const FrameRate& rate, VideoEncoding encoding, int threads,
                     FrameRange frames, std::function<std::string(int)> file_of, Progress* progress,
                     std::function<void()> on_failure)
    : video_(video), rate_(rate), encoding_(std::move(encoding)), threads_(threads), frames_(frames),
      file_of_(std::move(file_of)), progress_(progress), on_failure_(std::move(on_failure)) {
    cancel_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancel_ < 0) fail(Failure::output, std::string("cannot make an event for the video: ") + std::strerror(errno));
    // ffmpeg is looked for now, so that a missing one stops the render before it starts.
    find_ffmpeg();
    thread_ = std::thread([this] { run(); });
}

VideoFeed::~VideoFeed() {
    stop();
    close(cancel_);
}

void VideoFeed::written(int frame) {
    std::lock_guard lock(mutex_);
    arrived_[frame] = true;
    changed_.notify_all();
}

void VideoFeed::skipped(int frame) {
    std::lock_guard lock(mutex_);
    arrived_.emplace(frame, false);
    changed_.notify_all();
}

std::optional<RenderError> VideoFeed::failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

void VideoFeed::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    uint64_t one = 1;
    ssize_t ignored = ::write(cancel_, &one, sizeof one);  // wakes a wait on ffmpeg
    (void)ignored;
    if (thread_.joinable()) thread_.join();
}

void VideoFeed::abandon() { stop(); }

bool VideoFeed::finish(const std::function<bool()>& interrupted) {
    std::unique_lock lock(mutex_);
    all_reported_ = true;
    changed_.notify_all();
    while (!ended_) {
        if (interrupted()) {
            lock.unlock();
            stop();
            return false;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (failure_) throw *failure_;
    return finished_;
}

void VideoFeed::run() {
    auto end = [&](std::optional<RenderError> failure) {
        std::lock_guard lock(mutex_);
        if (failure && !stopping_) failure_ = failure;
        ended_ = true;
        changed_.notify_all();
        return failure_.has_value();
    };
    try {
        VideoOutput video(video_, rate_, encoding_, threads_, cancel_);
        host::World frame;
        for (int next = frames_.first;;) {
            std::optional<bool> present;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || all_reported_ || arrived_.count(next); });
                if (stopping_) break;  // the video is abandoned with `video`
                if (next > frames_.last) {
                    lock.unlock();
                    video.finish();
                    lock.lock();
                    finished_ = true;
                    break;
                }
                if (auto it = arrived_.find(next); it != arrived_.end()) {
                    present = it->second;
                    arrived_.erase(it);
                }
            }
            if (present == true) {
                std::string file = file_of_(next);
                try {
                    read_png_into(file, frame);
                } catch (const std::exception& e) {
                    fail(Failure::output, "video '" + video_ + "' is not written: frame " + std::to_string(next) +
                                              " cannot be read back from '" + file + "': " + e.what());
                }
                video.write(frame);
                std::remove(file.c_str());  // in the video now: the disk gets it back
                if (progress_) progress_->frame_encoded(next);
            }
            ++next;
        }
        end(std::nullopt);
    } catch (const VideoCancelled&) {
        end(std::nullopt);
    } catch (const RenderError& e) {
        if (end(e) && on_failure_) on_failure_();
    } catch (const std::bad_alloc&) {
        if (end(RenderError(Failure::output, "video '" + video_ + "' is not written: out of memory")) && on_failure_)
            on_failure_();
    } catch (const std::exception& e) {
        if (end(RenderError(Failure::output, "video '" + video_ + "' is not written: " + e.what())) && on_failure_)
            on_failure_();
    }
}

}  // namespace varnu::render
