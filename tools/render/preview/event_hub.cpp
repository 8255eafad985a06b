#include "event_hub.h"

namespace varnu::render::preview {

void EventHub::publish(const std::string& type, const std::string& data) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back("event: " + type + "\ndata: " + data + "\n\n");
        if (events_.size() > kKept) events_.pop_front();
        ++next_;
    }
    changed_.notify_all();
}

std::optional<std::string> EventHub::wait_after(long& last, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return closed_ || last < next_ - 1; })) return std::nullopt;
    if (closed_) return std::nullopt;
    long oldest = next_ - long(events_.size());
    if (last < oldest - 1) last = oldest - 1;
    ++last;
    return events_[size_t(last - oldest)];
}

long EventHub::latest() const {
    std::lock_guard lock(mutex_);
    return next_ - 1;
}

void EventHub::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool EventHub::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace varnu::render::preview
