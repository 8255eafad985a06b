// A video's frames reach the encoder in frame order while later frames still
// render, and each frame's PNG is gone once the encoder has it. A stand-in
// ffmpeg keeps the raw frames it is given, which is what is checked.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace varnu::render::testing {
namespace {

constexpr int kWidth = 32, kHeight = 16, kFrames = 24;

TEST(VideoStream, FramesReachTheEncoderInOrderWhileLaterOnesRender) {
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        Scratch s;
        s.write("bin/ffmpeg", "#!/bin/sh\nfor last; do :; done\ncat > \"$last\"\n");
        chmod(s.path("bin/ffmpeg").c_str(), 0755);
        // Frame 11 waits for frame 0 to be in the encoder and off the disk.
        // A worker holds at most nine frames unwritten, so frames 0 to 2
        // are written by then: only a render that encodes at the end waits
        // in vain. Each frame is redder than the one before, for the order.
        s.write("stream.py", R"(import glob, os, time
def vrpy_main(x):
    x.layer_out_context.set_source_rgb(x.frame * 10 / 255.0, 0, 0)
    x.layer_out_context.paint()
    if x.frame != 11:
        return
    folder = os.environ['VIDEO_DIR']
    deadline = time.time() + 60
    while time.time() < deadline:
        taken = [os.path.getsize(f) for f in glob.glob(os.path.join(folder, '.v.*.partial.mp4'))]
        waiting = glob.glob(os.path.join(folder, '.v.mp4.*.partial.frames', 'f0.png'))
        if taken and taken[0] >= 32 * 16 * 4 and not waiting:
            return
        time.sleep(0.01)
    raise RuntimeError('frame 0 was not in the encoder while frame 11 rendered')
)");
        RunResult run = run_renderer(s,
                                     {"--script-file", s.path("stream.py"), "--card", "32x16", "--frames", "0-23",
                                      "--jobs", jobs, "--frame-time-limit", "90", "--video", s.path("v.mp4")},
                                     {{"PATH", s.path("bin") + ":/usr/bin:/bin"}, {"VIDEO_DIR", s.dir()}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::ifstream in(s.path("v.mp4"), std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), {});
        const size_t frame_bytes = size_t(kWidth) * kHeight * 4;
        ASSERT_EQ(raw.size(), frame_bytes * kFrames);
        for (int f = 1; f < kFrames; ++f)
            EXPECT_GT(uint8_t(raw[f * frame_bytes]), uint8_t(raw[(f - 1) * frame_bytes])) << "frame " << f;
        // The progress counts the encoding as well as the rendering.
        EXPECT_NE(run.err.find("frame 23 encoded  24/24 frames"), std::string::npos) << run.err;
        EXPECT_EQ(s.files(".").size(), 3u) << "bin, stream.py and v.mp4 only";
    }
}

}  // namespace
}  // namespace varnu::render::testing
