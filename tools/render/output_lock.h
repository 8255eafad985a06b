// One render at a time in an output folder: a lock file taken with flock for
// as long as the render runs. The kernel lets go of it when the renderer
// ends however it ends, so a file left by a dead render is no obstacle.
#pragma once

#include <string>

namespace varnu::render {

class OutputLock {
public:
    // Throws RenderError(output) naming the folder when another render holds it.
    explicit OutputLock(const std::string& folder);
    ~OutputLock();  // removes the lock file and lets go
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};

// Removes the hidden temporary files in `folder`. Called with the lock held
// before the first worker starts and after the last one ended, when every
// one there belongs to a process that died writing it. Returns how many.
int remove_temporaries(const std::string& folder);

}  // namespace varnu::render
