// Video settings that cannot work are refused before anything renders, with
// what to do instead; the accepted ones reach ffmpeg (a stand-in here).
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <fstream>

namespace varnu::render::testing {
namespace {

struct Refusal {
    std::vector<std::string> args;
    std::string said;
};

TEST(VideoSettings, MismatchesAreRefusedBeforeRendering) {
    Scratch s;
    s.write("p.json", R"({"output": {"video": "c.mov", "codec": "ffv1"}})");
    const Refusal cases[] = {
        {{"--video", "c.mp4", "--video-codec", "mpeg2"}, "--video-codec 'mpeg2' must be h264, prores, vp9 or ffv1"},
        {{"--video", "c.webm", "--video-codec", "h264"}, "'c.webm': the h264 codec is written to files ending .mp4, .mov, .mkv"},
        {{"--video", "c.avi"}, "(or choose --video-codec)"},
        {{"--video", "c.mp4", "--crf", "52"}, "CRF 52 is out of the h264 codec's range 0 to 51"},
        {{"--video", "c.mkv", "--video-codec", "ffv1", "--crf", "10"}, "the ffv1 codec has no CRF: it is lossless"},
        {{"--video", "c.mp4", "--pix-fmt", "yuva420p"}, "pixel format 'yuva420p' is not one the h264 codec"},
        {{"p.json"}, "the ffv1 codec is written to files ending .mkv, .avi, .nut"},
    };
    for (const Refusal& c : cases) {
        RunResult run = run_renderer(s, c.args);
        EXPECT_EQ(run.exit_code, 2) << c.said;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

// The arguments a stand-in ffmpeg was given, for settings that need no real one.
TEST(VideoSettings, ThreadsAreCappedAndTheDefaultsPlayEverywhere) {
    Scratch s;
    s.write("bin/ffmpeg", "#!/bin/sh\necho \"$@\" > \"$FAKE_FFMPEG_LOG\"\ncat >/dev/null\n"
                          "for last; do :; done\necho video > \"$last\"\n");
    chmod(s.path("bin/ffmpeg").c_str(), 0755);
    // Two cores, as a farm scheduler or a container would give: the
    // renderer inherits the narrowed affinity.
    cpu_set_t all, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "needs three cores to see the cap";
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    RunResult run = run_renderer(s, {"--script", "0", "--card", "32x16", "--frames", "0-1", "--video", "c.mp4"},
                                 {{"PATH", s.path("bin") + ":/usr/bin:/bin"}, {"FAKE_FFMPEG_LOG", s.path("log")}});
    sched_setaffinity(0, sizeof all, &all);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::ifstream log(s.path("log"));
    std::string command;
    std::getline(log, command);
    for (const char* part : {"-c:v libx264", "-crf 18", "-pix_fmt yuv420p", "-color_primaries bt709",
                             "-color_trc bt709", "-colorspace bt709", "-color_range tv", "-movflags +faststart",
                             "-threads 2 -filter_threads 2"})
        EXPECT_NE(command.find(part), std::string::npos) << part << " in " << command;
}

}  // namespace
}  // namespace varnu::render::testing
