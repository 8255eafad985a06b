// The progress line of a video counts the encoding: the time left is not
// zero while frames are rendered but not yet in the video. Near the end the
// time left claims no second that is not there.
#include "progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace varnu::render {
namespace {

std::string written(std::FILE* f) {
    std::string text(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    return text;
}

TEST(Progress, AVideosTimeLeftWaitsForTheEncoder) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    Progress video(3, out, false, true);
    for (int f = 0; f < 3; ++f) video.frame_done(f);
    EXPECT_EQ(video.status().find(" left"), std::string::npos) << "no encoder speed yet: " << video.status();
    EXPECT_NE(video.status().find("3/3 frames"), std::string::npos);
    video.frame_encoded(0);
    std::string status = video.status();
    EXPECT_NE(status.find("1 encoded"), std::string::npos) << status;
    EXPECT_NE(status.find(" left"), std::string::npos) << status;
    EXPECT_EQ(status.find("0:00 left"), std::string::npos) << status;
    EXPECT_NE(written(out).find("frame 0 encoded  3/3 frames"), std::string::npos) << written(out);
    std::fclose(out);

    // Frames alone: every frame done is nothing left.
    std::FILE* plain_out = std::tmpfile();
    Progress frames(2, plain_out, false);
    frames.frame_done(0);
    frames.frame_done(1);
    EXPECT_NE(frames.status().find("2/2 frames"), std::string::npos);
    EXPECT_NE(frames.status().find("0:00 left"), std::string::npos) << frames.status();
    EXPECT_EQ(frames.status().find("encoded"), std::string::npos) << frames.status();
    std::fclose(plain_out);
}

TEST(Progress, TimeLeftIsToTheNearestSecondAndUnderOneSaysSo) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00 left"},      {0.002, "<0:01 left"},  {0.99, "<0:01 left"},   {1.0, "0:01 left"},
                 {1.49, "0:01 left"},  {1.5, "0:02 left"},     {59.6, "1:00 left"},    {3599.5, "1:00:00 left"},
                 {3725, "1:02:05 left"}, {-3, "0:00 left"}};
    for (const Case& c : cases) EXPECT_EQ(time_left(c.seconds), c.text) << c.seconds;

    // 149 of 150 frames done at once: far less than a second is left.
    std::FILE* out = std::tmpfile();
    Progress nearly(150, out, false);
    for (int f = 0; f < 149; ++f) nearly.frame_done(f);
    EXPECT_NE(nearly.status().find("149/150 frames"), std::string::npos);
    EXPECT_NE(nearly.status().find("  <0:01 left"), std::string::npos) << nearly.status();
    std::fclose(out);
}

}  // namespace
}  // namespace varnu::render
