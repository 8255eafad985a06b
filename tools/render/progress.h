// What the user sees while frames render: a bar that redraws in place on a
// terminal, or one plain line per frame when the output is a file or pipe.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace varnu::render {

class Progress {
public:
    Progress(int total_frames, std::FILE* out, bool terminal);
    void frame_done(int frame);
    // Clears the bar so that other text can be printed on its line.
    void clear();
    // Frames done, per second and left, e.g. "12/48 frames  5.3 fps  0:07 left".
    std::string status() const;
    double seconds() const;
    int done() const { return done_; }

private:
    void redraw();

    int total_, done_ = 0;
    std::FILE* out_;
    bool terminal_;
    bool bar_shown_ = false;
    std::chrono::steady_clock::time_point start_;
};

// "0:07", "1:02:03".
std::string format_duration(double seconds);

}  // namespace varnu::render
