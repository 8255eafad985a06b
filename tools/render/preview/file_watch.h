// Watches folders with inotify and calls back, on its own thread, with the
// names of files that were written, replaced, created or removed there.
// Folders are watched rather than files so that an editor's save by rename
// is seen too. Changes that come within a short while are reported once.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace varnu::render::preview {

class FileWatch {
public:
    using Changed = std::function<void(const std::set<std::string>& paths)>;

    explicit FileWatch(Changed changed);  // throws std::runtime_error without inotify
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Watches `folder` (adding it once); a folder that cannot be watched is
    // ignored and false returned.
    bool watch(const std::string& folder);

private:
    void run();

    Changed changed_;
    int inotify_ = -1;
    int stop_ = -1;  // eventfd
    std::mutex mutex_;
    std::map<int, std::string> folders_;  // by watch descriptor
    std::thread thread_;
};

}  // namespace varnu::render::preview
