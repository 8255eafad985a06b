// --resume: an interrupted render of PNG frames goes on. Frames are written
// atomically, so a file under a frame's final name is whole unless something
// else damaged it; each is still read back, and one that is not a PNG of the
// frame's size is rendered again. The frames left are rendered in chunks,
// each run from where an uninterrupted render would have started (the
// frames already whole run unwritten), so that a script with state gives
// the frames it would have given.
#pragma once

#include "frame_pattern.h"
#include "project.h"

#include <string>
#include <vector>

namespace varnu::render {

struct ResumeScan {
    std::vector<int> whole;          // in order: kept as they are
    std::vector<int> missing;        // in order: rendered
    std::vector<std::string> notes;  // one for each damaged file, saying why it is rendered again
};

// Reads the frames of `range` in `folder`, named by `names`, expecting
// `width` x `height` pixels.
ResumeScan scan_frames(const std::string& folder, const FramePattern& names, const FrameRange& range, int width,
                       int height);

// The missing frames (in order) cut into at most `jobs` chunks of nearly equal
// counts, each from its first missing frame to its last; the whole frames
// inside a chunk are run but not written.
std::vector<FrameRange> resume_chunks(const std::vector<int>& missing, int jobs);

}  // namespace varnu::render
