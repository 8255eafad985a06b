// What the user sees while frames render: a bar that redraws in place on a
// terminal, or one plain line per frame when the output is a file or pipe.
// A video's frames are counted twice, rendered and then encoded, and the
// time left is the later of the two to finish. Safe to call from the
// thread that feeds the encoder as well as the render's own.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace varnu::render {

class Progress {
public:
    // `encoding`: the frames are also encoded into a video after they render.
    Progress(int total_frames, std::FILE* out, bool terminal, bool encoding = false);
    void frame_done(int frame);
    void frame_encoded(int frame);
    // Clears the bar so that other text can be printed on its line.
    void clear();
    // Frames done, per second and left, e.g. "12/48 frames  5.3 fps  0:07 left",
    // with "  9 encoded" after the rate for a video.
    std::string status() const;
    double seconds() const;
    int done() const;

private:
    std::string status_locked() const;
    void redraw();
    void report(const char* what, int frame);

    int total_, done_ = 0, encoded_ = 0;
    std::FILE* out_;
    bool terminal_, encoding_;
    bool bar_shown_ = false;
    std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
};

// "0:07", "1:02:03": to the nearest second.
std::string format_duration(double seconds);
// "0:07 left"; "<0:01 left" for less than a second still to go, so that the
// last frames neither claim a second they do not take nor say "0:00" early.
std::string time_left(double seconds);

}  // namespace varnu::render
