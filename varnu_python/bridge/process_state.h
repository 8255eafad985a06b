// What a frame's script may change in the host's process and the plug-in
// puts back: the working directory, the file mode mask and file
// descriptors 0 to 2, as they were when the frame began. The restore is at
// the frame's end; a thread the script left running may change them again
// after it. What cannot be put back (the environment, signal dispositions,
// resource limits, threads, other descriptors) is listed in docs/hosts.md.
#ifndef VARNU_BRIDGE_PROCESS_STATE_H
#define VARNU_BRIDGE_PROCESS_STATE_H

#include <sys/stat.h>
#include <sys/types.h>

enum { kStandardStreamCount = 3 };

struct ProcessState {
    int directory;  // the working directory, opened as a path only; -1 if it could not be
    mode_t mask;
    // Duplicates of descriptors 0 to 2 above them, close-on-exec; -1 for one
    // that was closed. With the file each named, to tell a replaced one.
    int streams[kStandardStreamCount];
    dev_t stream_devices[kStandardStreamCount];
    ino_t stream_inodes[kStandardStreamCount];
};

// At the frame's start, before any script runs.
void keepProcessState(ProcessState* kept);

// At its end: what changed is put back and the duplicates are closed.
// A descriptor the script closed or replaced gets the host's file again;
// one that was closed when the frame began is left as the frame left it.
void restoreProcessState(ProcessState* kept);

#endif  // VARNU_BRIDGE_PROCESS_STATE_H
