#include "progress.h"

#include <algorithm>
#include <cmath>

namespace varnu::render {

std::string format_duration(double seconds) {
    long s = long(std::lround(std::max(0.0, seconds)));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string time_left(double seconds) {
    // Under a second rounds to nothing, which would say the work is done.
    if (seconds > 0 && seconds < 1) return "<0:01 left";
    return format_duration(seconds) + " left";
}

Progress::Progress(int total_frames, std::FILE* out, bool terminal, bool encoding)
    : total_(total_frames), out_(out), terminal_(terminal), encoding_(encoding),
      start_(std::chrono::steady_clock::now()) {
    std::lock_guard lock(mutex_);
    if (terminal_) redraw();
}

double Progress::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

int Progress::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

std::string Progress::status() const {
    std::lock_guard lock(mutex_);
    return status_locked();
}

std::string Progress::status_locked() const {
    double elapsed = seconds();
    double fps = elapsed > 0 ? done_ / elapsed : 0;
    std::string text = std::to_string(done_) + "/" + std::to_string(total_) + " frames";
    if (done_ == 0 || fps <= 0) return text;
    char rate[32];
    std::snprintf(rate, sizeof rate, "  %.1f fps", fps);
    text += rate;
    double left = (total_ - done_) / fps;
    if (encoding_) {
        text += "  " + std::to_string(encoded_) + " encoded";
        // Until the encoder has taken a frame its speed is unknown.
        if (encoded_ == 0) return text;
        left = std::max(left, (total_ - encoded_) / (encoded_ / elapsed));
    }
    return text + "  " + time_left(left);
}

void Progress::report(const char* what, int frame) {
    if (terminal_) {
        redraw();
    } else {
        std::fprintf(out_, "frame %d %s  %s\n", frame, what, status_locked().c_str());
        std::fflush(out_);
    }
}

void Progress::frame_done(int frame) {
    std::lock_guard lock(mutex_);
    ++done_;
    report("done", frame);
}

void Progress::frame_encoded(int frame) {
    std::lock_guard lock(mutex_);
    ++encoded_;
    report("encoded", frame);
}

void Progress::redraw() {
    constexpr int width = 30;
    int work = encoding_ ? 2 * total_ : total_, worked = done_ + (encoding_ ? encoded_ : 0);
    int filled = work > 0 ? worked * width / work : width;
    std::string bar(size_t(filled), '#');
    bar.resize(width, '.');
    std::fprintf(out_, "\r\033[K[%s] %s", bar.c_str(), status_locked().c_str());
    std::fflush(out_);
    bar_shown_ = true;
}

void Progress::clear() {
    std::lock_guard lock(mutex_);
    if (!bar_shown_) return;
    std::fprintf(out_, "\r\033[K");
    std::fflush(out_);
    bar_shown_ = false;
}

}  // namespace varnu::render
