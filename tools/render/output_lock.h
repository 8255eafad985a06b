// One render at a time in an output folder: a lock file locked for as long
// as the render runs. The kernel lets go of it when the renderer ends
// however it ends, so a file left by a dead render is no obstacle. The locks
// are open-file-description byte-range locks, which NFS and the cluster
// file systems pass between machines (flock is local on some), so the
// tasks of a farm's job array that share a folder see each other.
//
// The chunks of a render farm's job array share the folder: each holds the
// folder's lock shared and a lock of its own chunk exclusively, so that two
// tasks of one chunk, or a whole render and a chunk, cannot meet.
#pragma once

#include <functional>
#include <string>

namespace varnu::render {

class OutputLock {
public:
    // Throws RenderError(output) naming the folder when another render holds it.
    explicit OutputLock(const std::string& folder);
    // For chunk `chunk` of `chunks` (from 1).
    OutputLock(const std::string& folder, int chunk, int chunks);
    ~OutputLock();  // removes the lock file and lets go
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
    // Locks `path` (shared or not) into fd; throws naming `what` when it is held.
    static int take(const std::string& path, bool shared, const std::string& what);

    std::string path_;        // unlinked when done, when held alone
    int fd_ = -1;
    int folder_fd_ = -1;      // a chunk's shared hold on the folder's lock
};

// Removes the hidden temporary files in `folder` (without `owned`, a video's
// too, and its hidden folder of frames). Called with the lock held
// before the first worker starts and after the last one ended, when every
// one there belongs to a process that died writing it. Returns how many.
// With `owned`, only the temporaries of the final names it accepts (a
// chunk's own frames, while other chunks may be writing theirs).
int remove_temporaries(const std::string& folder,
                       const std::function<bool(const std::string& final_name)>& owned = {});

}  // namespace varnu::render
