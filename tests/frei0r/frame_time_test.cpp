// The host's time of a frame, in each host's unit, turned into a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame_time.h"
#include "padded_rows.h"

using namespace varnu::adapter;
using varnu::render::FrameRate;
using varnu::render::parse_frame_rate;

namespace {

TEST(FrameTime, EachHostsTimeGivesTheFrame) {
    struct Case { double time; TimeUnit unit; const char* program; const char* rate; int frame; };
    const Case cases[] = {
        {41.6667, TimeUnit::automatic, "ffmpeg", "24", 1},   // ffmpeg passes milliseconds
        {0.041667, TimeUnit::automatic, "melt", "24", 1},    // MLT seconds
        {0.041667, TimeUnit::automatic, "gst-launch-1.0", "24", 1},
        {2.0, TimeUnit::seconds, "ffmpeg", "24", 48},        // told otherwise
        {2000.0, TimeUnit::milliseconds, "melt", "24", 48},
        {1.001, TimeUnit::seconds, "melt", "30000/1001", 30},
        {1001.0, TimeUnit::automatic, "ffmpeg", "29.97", 30},
        {0.02, TimeUnit::seconds, "melt", "24", 0},           // rounds to nearest
        {0.0209, TimeUnit::seconds, "melt", "24", 1},
        {-1.0, TimeUnit::seconds, "melt", "24", -24},
        {NAN, TimeUnit::seconds, "melt", "24", 0},
    };
    for (const Case& c : cases) {
        TimeUnit unit = resolve_time_unit(c.unit, c.program);
        EXPECT_EQ(frame_at(c.time, unit, parse_frame_rate(c.rate)), c.frame)
            << c.time << " in " << c.program << " at " << c.rate;
    }
}

TEST(FrameTime, TimesBeyondAHostTimeClamp) {
    FrameRate ntsc = parse_frame_rate("30000/1001");
    int last = frame_at(1e300, TimeUnit::seconds, ntsc);
    EXPECT_EQ(last, std::numeric_limits<int32_t>::max() / 1001);
    EXPECT_EQ(frame_at(-INFINITY, TimeUnit::seconds, ntsc), -last);
    varnu::host::RenderSettings s = frame_settings(last, ntsc);
    EXPECT_EQ(s.current_time, last * 1001);
    EXPECT_EQ(s.time_scale, 30000u);
    EXPECT_EQ(s.time_step, 1001);
}

}  // namespace

// ffmpeg pads rows to 64 bytes: other widths are said, with those that work.
TEST(PaddedRows, SaidOnlyWhereTheModuleCanTell) {
    using varnu::adapter::padded_rows_warning;
    std::string said = padded_rows_warning(854, TimeUnit::automatic, "ffmpeg");
    EXPECT_NE(said.find("854 pixels wide"), std::string::npos) << said;
    EXPECT_NE(said.find("848 or 864"), std::string::npos) << said;
    EXPECT_NE(padded_rows_warning(8, TimeUnit::automatic, "ffplay").find("(16 here)"), std::string::npos);
    struct Quiet { int32_t width; TimeUnit unit; const char* program; };
    for (const Quiet& q : {Quiet{848, TimeUnit::automatic, "ffmpeg"}, Quiet{1920, TimeUnit::automatic, "ffmpeg"},
                           Quiet{854, TimeUnit::milliseconds, "ffmpeg"},  // set by hand: maybe another host
                           Quiet{854, TimeUnit::automatic, "melt"}})
        EXPECT_EQ(padded_rows_warning(q.width, q.unit, q.program), "") << q.width << " " << q.program;
}
