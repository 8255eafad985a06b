// Frame rates, host times and numbered file names.
#include "failure.h"
#include "frame_pattern.h"
#include "frame_rate.h"

#include <gtest/gtest.h>

namespace varnu::render {
namespace {

// Checks how frame-rate text becomes a whole-number time scale and step, how those give host
// times, and how patterns give file names. A frame's host time is its number times the step,
// counted in units of one second over the scale. FramePattern::parse does the refusing, so format
// can then be called for one frame after another. Text that either parser refuses ends in a
// RenderError.
struct RateCase {
    const char* text;
    uint32_t time_scale;
    int32_t time_step;
};

class FrameRateParsing : public testing::TestWithParam<RateCase> {};

// The rate is scale over step. The rounded decimals of the NTSC rates must become the exact
// fractions: "29.97" gives 30000/1001, about 29.97003, not 2997/100.
TEST_P(FrameRateParsing, GivesTheHostsTimeScaleAndStep) {
    FrameRate rate = parse_frame_rate(GetParam().text);
    EXPECT_EQ(rate.time_scale, GetParam().time_scale);
    EXPECT_EQ(rate.time_step, GetParam().time_step);
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameRateParsing,
                         testing::Values(RateCase{"24", 24, 1}, RateCase{"25", 25, 1},
                                         RateCase{"29.97", 30000, 1001},
                                         RateCase{"23.976", 24000, 1001},
                                         RateCase{"59.94", 60000, 1001},
                                         RateCase{"30000/1001", 30000, 1001},
                                         RateCase{"24000/1001", 24000, 1001}));

TEST(FrameRate, RejectsWhatIsNoRate) {
    // "29.5" is a number but is refused, unlike "29.97". The fractions fail on a zero or missing
    // part, and "24fps" on what follows the number.
    for (const char* text : {"", "0", "-24", "abc", "29.5", "24fps", "1/0", "0/5", "24/"}) {
        try {
            parse_frame_rate(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const RenderError& e) {
            EXPECT_EQ(e.kind(), Failure::usage);
            // The message must quote the text as given; for the empty string that means a bare
            // pair of quotes.
            EXPECT_NE(std::string(e.what()).find(std::string("'") + text + "'"), std::string::npos)
                << e.what();
        }
    }
}

TEST(FrameRate, NtscFrameTimesMatchTheHost) {
    FrameRate rate = parse_frame_rate("29.97");
    // Frame 3 at 29.97: host time 3003 of 30000, 0.1001 seconds.
    EXPECT_EQ(rate.host_time(3), 3003);
    EXPECT_DOUBLE_EQ(rate.host_time(3) / double(rate.time_scale), 0.1001);
    EXPECT_EQ(rate.text(), "30000/1001");
    EXPECT_EQ(parse_frame_rate(rate.text()), rate);  // what --dry-run prints reads back
}

TEST(FramePattern, FormatsFrameNumbers) {
    EXPECT_EQ(FramePattern::parse("f_%04d.png", true).format(7), "f_0007.png");
    // The sign counts towards the width, as in printf: -7 in four places is "-007".
    EXPECT_EQ(FramePattern::parse("f_%04d.png", true).format(-7), "f_-007.png");
    EXPECT_EQ(FramePattern::parse("f%d.png", true).format(12345), "f12345.png");
    EXPECT_EQ(FramePattern::parse("f%3d.png", true).format(5), "f  5.png");
    // A doubled percent sign is a literal one and does not count as the frame number.
    EXPECT_EQ(FramePattern::parse("100%%_%02d.png", true).format(3), "100%_03.png");
    // With false as the second argument a name without a number is accepted, and format returns it
    // unchanged for any frame.
    FramePattern still = FramePattern::parse("plate.png", false);
    EXPECT_FALSE(still.is_numbered());
    EXPECT_EQ(still.format(9), "plate.png");
}

TEST(FramePattern, RejectsConversionsThatAreNotOneFrameNumber) {
    // Refused are other conversions, two numbers, an unfinished "%", the "-" flag and a width too
    // large for an int. In printf, %n would even write to memory.
    for (const char* text : {"f_%s.png", "f_%04d_%04d.png", "f_%n.png", "f_%", "f_%-4d.png",
                             "f_%x.png", "f_%099999999999999d.png"}) {
        EXPECT_THROW(FramePattern::parse(text, false), RenderError) << text;
    }
    // The same kind of name as plate.png above, refused here because the second argument demands a
    // number.
    EXPECT_THROW(FramePattern::parse("frame.png", true), RenderError);
}

}  // namespace
}  // namespace varnu::render
