#include "output_lock.h"

#include "atomic_file.h"
#include "failure.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace varnu::render {

namespace {

constexpr const char* kLockName = ".varnu-render.lock";

}  // namespace

OutputLock::OutputLock(const std::string& folder) : path_((std::filesystem::path(folder) / kLockName).string()) {
    // The holder removes the file when it is done, so a file locked here may
    // have been unlinked meanwhile: then it guards nothing, and we try again.
    for (;;) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            fail(Failure::output, "output folder '" + folder + "' cannot be locked: " + std::strerror(errno));
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            close(fd_);
            fd_ = -1;
            if (error == EWOULDBLOCK)
                fail(Failure::output, "output folder '" + folder +
                                          "' is in use by another render (it holds " + path_ + ")");
            fail(Failure::output, "output folder '" + folder + "' cannot be locked: " + std::strerror(error));
        }
        struct stat held, named;
        if (fstat(fd_, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            break;
        close(fd_);
    }
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd_, 0) == 0 && write(fd_, pid.data(), pid.size()) < 0) {
        // The pid is only a courtesy to whoever looks at the file.
    }
}

OutputLock::~OutputLock() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    close(fd_);
}

int remove_temporaries(const std::string& folder) {
    int removed = 0;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // A video's frames wait in a hidden ".NAME.PID.partial.frames" folder.
        constexpr std::string_view frames = ".frames";
        bool frames_folder = name.size() > frames.size() && name.ends_with(frames) &&
                             is_temporary_name(name.substr(0, name.size() - frames.size()));
        if (!frames_folder && !is_temporary_name(name)) continue;
        if (std::filesystem::remove_all(entry.path(), ec) > 0) ++removed;
    }
    return removed;
}

}  // namespace varnu::render
