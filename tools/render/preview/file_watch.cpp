#include "file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace varnu::render::preview {

namespace {
constexpr int kSettleMs = 40;  // editors write, truncate and rename in quick steps
}

FileWatch::FileWatch(Changed changed) : changed_(std::move(changed)) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (inotify_ < 0 || stop_ < 0) {
        std::string why = std::strerror(errno);
        if (inotify_ >= 0) close(inotify_);
        if (stop_ >= 0) close(stop_);
        throw std::runtime_error("cannot watch files: " + why);
    }
    thread_ = std::thread([this] { run(); });
}

FileWatch::~FileWatch() {
    uint64_t one = 1;
    if (write(stop_, &one, sizeof one) < 0) { /* the thread then ends with the process */ }
    thread_.join();
    close(inotify_);
    close(stop_);
}

bool FileWatch::watch(const std::string& folder) {
    std::lock_guard lock(mutex_);
    for (auto& [wd, name] : folders_)
        if (name == folder) return true;
    int wd = inotify_add_watch(inotify_, folder.c_str(),
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM);
    if (wd < 0) return false;
    folders_[wd] = folder;
    return true;
}

void FileWatch::run() {
    alignas(inotify_event) char buffer[16384];
    std::set<std::string> pending;
    for (;;) {
        pollfd fds[2] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
        int ready = poll(fds, 2, pending.empty() ? -1 : kSettleMs);
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        if (ready == 0) {  // quiet for a while: report what gathered
            changed_(pending);
            pending.clear();
            continue;
        }
        if (!(fds[1].revents & POLLIN)) continue;
        ssize_t n = read(inotify_, buffer, sizeof buffer);
        std::lock_guard lock(mutex_);
        for (ssize_t at = 0; at < n;) {
            auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            auto folder = folders_.find(event->wd);
            if (folder == folders_.end() || event->len == 0) continue;
            std::string dir = folder->second;
            if (!dir.empty() && dir.back() != '/') dir += '/';
            pending.insert(dir + event->name);
        }
    }
}

}  // namespace varnu::render::preview
