#include "bridge/process_state.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

static int retryingDup2(int from, int to) {
    int result;
    do {
        result = dup2(from, to);
    } while (result < 0 && errno == EINTR);
    return result;
}

void keepProcessState(ProcessState* kept) {
    kept->directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    kept->mask = umask(0);
    umask(kept->mask);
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
