// Videos through the real ffmpeg: each codec's file as ffprobe reads it, and
// a decoded frame against the PNG the same render writes. Needs ffmpeg and
// ffprobe (scripts/setup installs them); skipped, saying so, without.
#include "renderer_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace varnu::render::testing {
namespace {

// What a command printed on stdout; the exit status in `status`.
std::string output_of(const std::string& command, int* status = nullptr) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        int code = pclose(pipe);
        if (status) *status = code;
    }
    return out;
}

bool have_ffmpeg() {
    int status = -1;
    output_of("ffprobe -version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1", &status);
    return status == 0;
}

#define REQUIRE_FFMPEG()                                                                       \
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed (apt-get install ffmpeg)"

nlohmann::json probe(const std::string& file) {
    std::string text = output_of("ffprobe -v error -count_frames -show_streams -show_format -of json '" +
                                 file + "'");
    return nlohmann::json::parse(text, nullptr, false);
}

// The mean of |a - b| over the premultiplied colour channels, and over alpha.
struct Difference {
    double colour = 0, alpha = 0;
};

Difference mean_difference(const host::World& a, const host::World& b, bool over_black) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            PF_Pixel p = a.at(x, y), q = b.at(x, y);
            d.colour += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
            d.alpha += over_black ? 0 : std::abs(p.alpha - q.alpha);
        }
    double n = double(a.width()) * a.height();
    return {d.colour / (3 * n), d.alpha / n};
}

// A plate with a smooth opaque half and a half-transparent half, so that
// both colour and alpha show.
void write_plate(const Scratch& s, int width, int height) {
    host::World plate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t alpha = x < width / 2 ? 255 : 128;
            auto c = [&](int v) { return uint8_t(v * alpha / 255); };
            plate.at(x, y) = PF_Pixel{alpha, c(40 + 3 * x), c(200 - 2 * y), c(90 + x + y)};
        }
    plate.save_png(s.path("plate.png"));
}

struct CodecCase {
    const char* name;
    std::vector<std::string> flags;
    const char* file;
    const char* codec_name;
    const char* pix_fmt;       // as ffprobe reports it
    const char* transfer;
    bool alpha;
    double colour_tolerance;   // mean difference per channel, 0 to 255
    friend void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }
};

class VideoCodec : public ::testing::TestWithParam<CodecCase> {};

TEST_P(VideoCodec, RoundTripsThroughFfprobeAndMatchesThePngs) {
    REQUIRE_FFMPEG();
    const CodecCase& c = GetParam();
    Scratch s;
    write_plate(s, 64, 48);
    std::vector<std::string> common = {"--script", "0", "--input", "plate.png", "--frames", "0-5",
                                       "--rate", "25", "--set", "82=false", "--set", "84=false"};
    RunResult run = run_renderer(s, common);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--video", c.file});
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    run = run_renderer(s, args);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    nlohmann::json info = probe(s.path(c.file));
    ASSERT_TRUE(info.is_object() && info["streams"].size() == 1) << info.dump();
    const nlohmann::json& v = info["streams"][0];
    EXPECT_EQ(v["codec_name"], c.codec_name);
    EXPECT_EQ(v["pix_fmt"], c.pix_fmt);
    EXPECT_EQ(v["width"], 64);
    EXPECT_EQ(v["height"], 48);
    EXPECT_EQ(v["nb_read_frames"], "6");
    EXPECT_EQ(v["r_frame_rate"], "25/1");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], c.transfer);
    if (c.alpha && std::string(c.codec_name) == "vp9") {
        EXPECT_EQ(v["tags"]["alpha_mode"], "1") << "VP9 keeps alpha in a side stream";
    }

    // The decoder is told which matrix to use, as a player reads the tags.
    std::string decoded = s.path("decoded.png");
    output_of("ffmpeg -v error -y " + std::string(std::string(c.codec_name) == "vp9" ? "-c:v libvpx-vp9 " : "") +
              "-i '" + s.path(c.file) + "' -vf 'select=eq(n\\,2),scale=in_color_matrix=bt709:in_range=" +
              (std::string(c.transfer) == "bt709" ? "tv" : "pc") + "' -frames:v 1 '" + decoded + "'");
    host::World frame = load(s, "decoded.png");
    host::World expected = load(s, "out/vrpy00/frame_0002.png");
    ASSERT_EQ(frame.width(), expected.width());
    Difference d = mean_difference(frame, expected, !c.alpha);
    EXPECT_LE(d.colour, c.colour_tolerance);
    EXPECT_LE(d.alpha, c.alpha ? c.colour_tolerance : 0);
    if (!c.alpha) {
        EXPECT_EQ(frame.at(50, 10).alpha, 255) << "seen over black";
    }
    std::printf("%s: mean colour difference %.3f, alpha %.3f\n", c.name, d.colour, d.alpha);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoCodec,
    ::testing::Values(CodecCase{"h264", {}, "clip.mp4", "h264", "yuv420p", "bt709", false, 2.5},
                      CodecCase{"h264_444", {"--pix-fmt", "yuv444p", "--crf", "0"}, "clip.mkv", "h264",
                                "yuv444p", "bt709", false, 1.0},
                      CodecCase{"prores", {"--video-codec", "prores"}, "clip.mov", "prores",
                                "yuva444p12le", "bt709", true, 1.0},
                      CodecCase{"vp9", {}, "clip.webm", "vp9", "yuv420p", "bt709", true, 2.5},
                      CodecCase{"ffv1", {"--video-codec", "ffv1"}, "clip.mkv", "ffv1", "bgra",
                                "iec61966-2-1", true, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Players start an MP4 before it has all arrived only when its index comes
// first; 4:2:0 takes even sizes only, so an odd frame is padded, with a line.
TEST(Video, Mp4IsFaststartAndOddSizesArePaddedWithANote) {
    REQUIRE_FFMPEG();
    Scratch s;
    RunResult run = run_renderer(s, {"--script", "0", "--card", "33x17", "--frames", "0-2", "--video", "odd.mp4"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("33x17 frames are padded to 34x18 for yuv420p"), std::string::npos) << run.err;
    nlohmann::json info = probe(s.path("odd.mp4"));
    EXPECT_EQ(info["streams"][0]["width"], 34);
    EXPECT_EQ(info["streams"][0]["height"], 18);
    std::ifstream in(s.path("odd.mp4"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
}

}  // namespace
}  // namespace varnu::render::testing
