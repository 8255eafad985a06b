#include "output_lock.h"

#include "atomic_file.h"
#include "failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace varnu::render {

namespace {

constexpr const char* kLockName = ".varnu-render.lock";

}  // namespace

int OutputLock::take(const std::string& path, bool shared, const std::string& what) {
    // The holder removes the file when it is done, so a file locked here may
    // have been unlinked meanwhile: then it guards nothing, and we try again.
    for (;;) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) fail(Failure::output, what + " cannot be locked: " + std::strerror(errno));
        struct flock lock {};
        lock.l_type = shared ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            int error = errno;
            close(fd);
            if (error == EAGAIN || error == EACCES)
                fail(Failure::output, what + " is in use by another render (it holds " + path + ")");
            fail(Failure::output, what + " cannot be locked: " + std::strerror(error));
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        close(fd);
    }
}

OutputLock::OutputLock(const std::string& folder) : path_((std::filesystem::path(folder) / kLockName).string()) {
    fd_ = take(path_, false, "output folder '" + folder + "'");
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd_, 0) == 0 && write(fd_, pid.data(), pid.size()) < 0) {
        // The pid is only a courtesy to whoever looks at the file.
    }
}

OutputLock::OutputLock(const std::string& folder, int chunk, int chunks) {
    // The folder's file stays: another chunk may hold it shared still.
    std::string where = "output folder '" + folder + "'";
    folder_fd_ = take((std::filesystem::path(folder) / kLockName).string(), true, where);
    path_ = (std::filesystem::path(folder) /
             (".varnu-render.chunk-" + std::to_string(chunk) + "-of-" + std::to_string(chunks) + ".lock"))
                .string();
    try {
        fd_ = take(path_, false, "chunk " + std::to_string(chunk) + "/" + std::to_string(chunks) + " of " + where);
    } catch (...) {
        close(folder_fd_);
        throw;
    }
}

OutputLock::~OutputLock() {
    if (fd_ >= 0) {
        unlink(path_.c_str());
        close(fd_);
    }
    if (folder_fd_ >= 0) close(folder_fd_);
}

int remove_temporaries(const std::string& folder, const std::function<bool(const std::string&)>& owned) {
    int removed = 0;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // A video's frames wait in a hidden ".NAME.PID.partial.frames" folder;
        // a chunk, which writes no video, leaves those alone.
        constexpr std::string_view frames = ".frames";
        bool frames_folder = name.size() > frames.size() && name.ends_with(frames) &&
                             is_temporary_name(name.substr(0, name.size() - frames.size()));
        if (frames_folder && owned) continue;
        // A video is written as ".NAME.PID.partial.EXT", which tells ffmpeg
        // its format; a chunk writes none.
        std::string stem = entry.path().stem().string();
        if (!frames_folder && !owned && stem != name && is_temporary_name(stem)) {
            if (std::filesystem::remove(entry.path(), ec)) ++removed;
            continue;
        }
        if (!frames_folder && !is_temporary_name(name)) continue;
        // ".NAME.PID.partial": NAME is what lies before the pid.
        if (!frames_folder && owned && !owned(name.substr(1, name.rfind('.', name.rfind('.') - 1) - 1))) continue;
        if (std::filesystem::remove_all(entry.path(), ec) > 0) ++removed;
    }
    return removed;
}

}  // namespace varnu::render
