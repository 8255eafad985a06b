// A video written by piping raw frames into ffmpeg. The file appears under
// its final name only when ffmpeg has finished it without error.
#pragma once

#include "frame_rate.h"
#include "video_codecs.h"

#include <varnu_host/world.h>

#include <exception>
#include <string>
#include <vector>
#include <sys/types.h>

namespace varnu::render {

// The ffmpeg on PATH; throws RenderError(output) saying it is not installed.
std::string find_ffmpeg();

// The hidden name ffmpeg writes to until the video is finished:
// ".NAME.PID.partial.EXT", the extension kept for ffmpeg to go by.
std::string temporary_video_name(const std::string& path);

// Thrown by write() and finish() when the cancel descriptor became
// readable: ffmpeg is stopped and the partial file removed.
class VideoCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the video was cancelled"; }
};

// ffmpeg runs in a process group of its own, so that a terminal's Ctrl-C
// reaches the renderer alone, which decides; it is killed if the thread
// that started it ends first (with the renderer, however that ends).
class VideoOutput {
public:
    // ffmpeg runs with at most `threads` threads. A readable `cancel`
    // descriptor (-1: none) stops a write or finish that waits for ffmpeg.
    VideoOutput(const std::string& path, const FrameRate& rate, VideoEncoding encoding, int threads,
                int cancel = -1);
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;
    ~VideoOutput();  // unfinished: stops ffmpeg and removes the partial file

    // Frames must all have the size of the first. Throws RenderError(output)
    // (saying how ffmpeg ended, when it stopped taking frames) or
    // VideoCancelled.
    void write(const host::World& frame);
    // Waits for ffmpeg to finish the file and renames it. Throws as write().
    void finish();
    // Stops ffmpeg and removes the partial file.
    void abandon();
    const std::string& path() const { return path_; }
    int frames() const { return frames_; }

private:
    void start(int width, int height);
    // Waits for ffmpeg to end (or the cancel descriptor), and reaps it.
    int wait_for_ffmpeg();
    [[noreturn]] void failed(const std::string& what);

    std::string path_, temporary_, ffmpeg_;
    FrameRate rate_;
    VideoEncoding encoding_;
    int threads_ = 1;
    int cancel_ = -1;
    int width_ = 0, height_ = 0;
    int frames_ = 0;
    pid_t child_ = -1;
    int pipe_ = -1;
    std::vector<uint8_t> rgba_;
};

}  // namespace varnu::render
