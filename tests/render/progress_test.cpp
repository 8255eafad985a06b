// The progress line of a video counts the encoding: the time left is not
// zero while frames are rendered but not yet in the video.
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

}  // namespace
}  // namespace varnu::render
