// A video written by piping raw frames into ffmpeg. The file appears under
// its final name only when ffmpeg has finished it without error.
#pragma once

#include "frame_rate.h"
#include "video_codecs.h"

#include <varnu_host/world.h>

#include <string>
#include <sys/types.h>

namespace varnu::render {

// The ffmpeg on PATH; throws RenderError(output) saying it is not installed.
std::string find_ffmpeg();

class VideoOutput {
public:
    // ffmpeg runs with at most `threads` threads.
    VideoOutput(const std::string& path, const FrameRate& rate, VideoEncoding encoding, int threads);
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;
    ~VideoOutput();  // unfinished: stops ffmpeg and removes the partial file

    // Frames must all have the size of the first. Throws RenderError(output).
    void write(const host::World& frame);
    void finish();
    const std::string& path() const { return path_; }

private:
    void start(int width, int height);
    void abandon();

    std::string path_, temporary_, ffmpeg_;
    FrameRate rate_;
    VideoEncoding encoding_;
    int threads_ = 1;
    int width_ = 0, height_ = 0;
    pid_t child_ = -1;
    int pipe_ = -1;
    std::vector<uint8_t> rgba_;
};

}  // namespace varnu::render
