// Pushes to the open pages: each event is kept with a number, and every
// listener (one Server-Sent Events stream) waits for numbers it has not sent.
// Only the newest events are kept; a listener that fell behind skips to them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace varnu::render::preview {

class EventHub {
public:
    // `type` is the SSE event name, `data` one line of JSON.
    void publish(const std::string& type, const std::string& data);

    // The next event after `last` as SSE text, and its number in `last`;
    // none on time-out or once closed.
    std::optional<std::string> wait_after(long& last, std::chrono::milliseconds timeout);
    long latest() const;

    // Wakes every listener for good (the server is stopping).
    void close();
    bool closed() const;

private:
    static constexpr size_t kKept = 64;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> events_;  // events_.back() has number next_ - 1
    long next_ = 1;
    bool closed_ = false;
};

}  // namespace varnu::render::preview
