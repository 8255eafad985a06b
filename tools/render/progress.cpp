/*
 * Counts finished frames against a steady clock and prints the state after each one. frame_done()
 * either redraws the bar or writes a line, and both take their figures from status().
 */
#include "progress.h"

#include <cmath>

namespace varnu::render {

std::string format_duration(double seconds) {
    // Rounds up, so 6.2 seconds reads 0:07, and a negative time counts as 0.
    long s = long(std::ceil(std::max(0.0, seconds)));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

Progress::Progress(int total_frames, std::FILE* out, bool terminal)
    : total_(total_frames), out_(out), terminal_(terminal), start_(std::chrono::steady_clock::now()) {
    if (terminal_) redraw();
}

double Progress::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string Progress::status() const {
    double elapsed = seconds();
    double fps = elapsed > 0 ? done_ / elapsed : 0;
    char text[128];
    // No rate exists before the first frame. Later, 12 of 48 frames in 4 seconds give 3.0 fps and
    // 36 / 3 = 12 seconds left.
    if (done_ == 0 || fps <= 0)
        std::snprintf(text, sizeof text, "%d/%d frames", done_, total_);
    else
        std::snprintf(text, sizeof text, "%d/%d frames  %.1f fps  %s left", done_, total_, fps,
                      format_duration((total_ - done_) / fps).c_str());
    return text;
}

void Progress::frame_done(int frame) {
    ++done_;
    if (terminal_) {
        redraw();
    } else {
        std::fprintf(out_, "frame %d done  %s\n", frame, status().c_str());
        std::fflush(out_);
    }
}

void Progress::redraw() {
    constexpr int width = 30;
    // 12 of 48 frames fill 12 × 30 / 48 = 7 marks; with no frames to render the bar is full.
    int filled = total_ > 0 ? done_ * width / total_ : width;
    std::string bar(size_t(filled), '#');
    bar.resize(width, '.');
    std::fprintf(out_, "\r\033[K[%s] %s", bar.c_str(), status().c_str());
    std::fflush(out_);
    bar_shown_ = true;
}

void Progress::clear() {
    // Without this test a log file would receive the escape sequence.
    if (!bar_shown_) return;
    std::fprintf(out_, "\r\033[K");
    std::fflush(out_);
    bar_shown_ = false;
}

}  // namespace varnu::render
