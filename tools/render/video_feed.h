// A video made from the workers' PNG frames as they finish, in frame order:
// a thread of the supervisor reads each frame from the hidden frames folder
// as soon as the frames before it are in the video, pipes it into ffmpeg and
// removes it, while later frames render. Workers that die and are replaced,
// or frames finished out of order by several workers, change nothing: only
// the folder and the reports are shared.
#pragma once

#include "failure.h"
#include "frame_rate.h"
#include "progress.h"
#include "project.h"
#include "video_codecs.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace varnu::render {

class VideoFeed {
public:
    // Frames `frames` arrive as files named by `file_of` in a folder of the
    // feed's own. `progress` (may be null) counts each frame encoded;
    // `on_failure` is called, on the feed's thread, when the video cannot be
    // made, so that the render stops.
    VideoFeed(const std::string& video, const FrameRate& rate, VideoEncoding encoding, int threads,
              FrameRange frames, std::function<std::string(int)> file_of, Progress* progress,
              std::function<void()> on_failure);
    VideoFeed(const VideoFeed&) = delete;
    VideoFeed& operator=(const VideoFeed&) = delete;
    ~VideoFeed();  // abandons an unfinished video

    // A frame's file is complete.
    void written(int frame);
    // A frame that will not come: it failed, and the video goes without it.
    void skipped(int frame);
    // What stopped the feed (ffmpeg ended, a frame could not be read), if anything.
    std::optional<RenderError> failure();
    // Every frame has been reported (those never reported are left out):
    // waits until the video is finished. Returns false, with the video
    // abandoned, when `interrupted` says so while it waits; throws what
    // stopped the feed.
    bool finish(const std::function<bool()>& interrupted);
    // Stops ffmpeg and removes the partial video.
    void abandon();

private:
    void run();
    void stop();

    std::string video_;
    FrameRate rate_;
    VideoEncoding encoding_;
    int threads_;
    FrameRange frames_;
    std::function<std::string(int)> file_of_;
    Progress* progress_;
    std::function<void()> on_failure_;
    int cancel_ = -1;  // an eventfd: readable once the feed must stop

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, bool> arrived_;  // frame: written (true) or skipped
    bool all_reported_ = false, stopping_ = false, ended_ = false, finished_ = false;
    std::optional<RenderError> failure_;
    std::thread thread_;
};

}  // namespace varnu::render
