#include "bridge/process_state.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

// The mask can only be read by setting it, and for that moment a file the
// host makes on another thread gets the mask set. The one set is the mask
// seen at the last frame's start, which is the host's unless it changed it
// since: then nothing differs for that moment.
static std::atomic<mode_t> g_mask_seen{022};

static mode_t readMask() {
    mode_t guess = g_mask_seen.load(std::memory_order_relaxed);
    mode_t mask = umask(guess);
    if (mask != guess) {
        umask(mask);
        g_mask_seen.store(mask, std::memory_order_relaxed);
    }
    return mask;
}

static int retryingDup2(int from, int to) {
    int result;
    do {
        result = dup2(from, to);
    } while (result < 0 && errno == EINTR);
    return result;
}

void keepProcessState(ProcessState* kept) {
    kept->directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    kept->mask = readMask();
    for (int fd = 0; fd < kStandardStreamCount; ++fd) {
        struct stat status;
        kept->streams[fd] = -1;
        if (fstat(fd, &status) != 0) continue;  // closed: nothing to give back
        kept->streams[fd] = fcntl(fd, F_DUPFD_CLOEXEC, kStandardStreamCount);
        kept->stream_devices[fd] = status.st_dev;
        kept->stream_inodes[fd] = status.st_ino;
    }
}

// A descriptor still naming the file it named is left alone: putting it back
// would close it, and a close ends the process's record locks on the file.
static bool namesKeptFile(const ProcessState* kept, int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && status.st_dev == kept->stream_devices[fd] &&
           status.st_ino == kept->stream_inodes[fd];
}

void restoreProcessState(ProcessState* kept) {
    if (kept->directory >= 0) {
        (void)fchdir(kept->directory);
        close(kept->directory);
        kept->directory = -1;
    }
    umask(kept->mask);
    for (int fd = 0; fd < kStandardStreamCount; ++fd) {
        if (kept->streams[fd] < 0) continue;
        if (!namesKeptFile(kept, fd)) retryingDup2(kept->streams[fd], fd);
        close(kept->streams[fd]);
        kept->streams[fd] = -1;
    }
}
