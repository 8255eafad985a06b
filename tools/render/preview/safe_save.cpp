#include "safe_save.h"

#include "failure.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace varnu::render::preview {

namespace {

std::string random_suffix() {
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        fail(Failure::output, "no random bytes for a temporary file's name");
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

[[noreturn]] void failed(const std::string& path, const std::string& what, int error) {
    fail(Failure::output, "project file '" + path + "' cannot be saved: " + what + ": " + std::strerror(error));
}

}  // namespace

void save_over(const std::string& path, const std::string& text) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) failed(path, "it cannot be found", errno);
    const std::string target = resolved;
    struct stat old {};
    if (stat(target.c_str(), &old) != 0) failed(path, "it cannot be read", errno);
    if (!S_ISREG(old.st_mode)) fail(Failure::output, "project file '" + path + "' is not a regular file");
    size_t slash = target.rfind('/');
    std::string folder = target.substr(0, slash == 0 ? 1 : slash);
    std::string name = target.substr(slash + 1);

    std::string temporary;
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
        temporary = folder + (folder == "/" ? "" : "/") + "." + name + "." + random_suffix() + ".partial";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || tries == 8)) failed(path, "no temporary file in '" + folder + "'", errno);
    }
    auto give_up = [&](const std::string& what) {
        int error = errno;
        close(fd);
        unlink(temporary.c_str());
        failed(path, what, error);
    };
    // The owner first: changing it clears set-id bits, which the mode then puts back.
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) give_up("its owner cannot be kept");
    if (fchmod(fd, old.st_mode & 07777) != 0) give_up("its mode cannot be kept");
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) give_up("writing failed");
        done += size_t(n);
    }
    if (fsync(fd) != 0) give_up("syncing failed");
    if (close(fd) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        failed(path, "writing failed", error);
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        failed(path, "it cannot be replaced", error);
    }
    if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);  // the rename itself survives a crash
        close(dir);
    }
}

}  // namespace varnu::render::preview
