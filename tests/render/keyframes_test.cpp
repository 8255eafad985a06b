// The keyframe curves on their own: known shapes of the ease presets and
// handles whose speed the value really has at the key.
#include "keyframes.h"

#include <gtest/gtest.h>

namespace varnu::render {
namespace {

KeyTrack two_keys(std::optional<Ease> out, std::optional<Ease> in, double to = 100) {
    KeyTrack track;
    track.seconds_per_frame = 1.0 / 25;
    track.keys = {Key{0, 0.0, std::nullopt, out}, Key{10, to, in, std::nullopt}};
    return track;
}

double at(const KeyTrack& track, double frame) { return std::get<double>(value_at(track, frame)); }

// Handles at a third with no speed put time linear in the curve's
// parameter, so the value follows 3t² - 2t³ exactly.
TEST(Keyframes, EaseInOutIsTheSmoothStep) {
    KeyTrack track = two_keys(Ease{}, Ease{});
    for (double t : {0.1, 0.2, 0.5, 0.7, 0.9})
        EXPECT_NEAR(at(track, 10 * t), 100 * (3 * t * t - 2 * t * t * t), 1e-6) << t;
    EXPECT_NEAR(at(two_keys(std::nullopt, std::nullopt), 3), 30, 1e-9) << "linear";
    EXPECT_EQ(at(track, -5), 0);
    EXPECT_EQ(at(track, 15), 100);
}

TEST(Keyframes, EaseOutStartsSlowAndEaseInArrivesSlow) {
    KeyTrack out = two_keys(Ease{}, std::nullopt), in = two_keys(std::nullopt, Ease{});
    for (int f = 1; f <= 9; ++f) {
        EXPECT_LT(at(out, f), 10 * f) << "behind the straight line all the way";
        EXPECT_GT(at(in, f), 10 * f) << "ahead of it, slowing into the key";
        EXPECT_NEAR(at(out, f) + at(in, 10 - f), 100, 1e-6) << "mirror images";
    }
}

// The speed given (units per second) is the value's speed leaving the key,
// whatever the influence; a fast handle overshoots the next key.
TEST(Keyframes, HandleSpeedIsTheSpeedAtTheKey) {
    for (double influence : {0.1, 1.0 / 3, 0.8}) {
        KeyTrack track = two_keys(Ease{300, influence}, std::nullopt);
        double frame = 1e-4;
        double speed = at(track, frame) / (frame * track.seconds_per_frame);
        EXPECT_NEAR(speed, 300, 1.0) << influence;
    }
    KeyTrack fast = two_keys(Ease{4000, 0.5}, std::nullopt);
    double highest = 0;
    for (double f = 0; f <= 10; f += 0.25) highest = std::max(highest, at(fast, f));
    EXPECT_GT(highest, 100);
}

TEST(Keyframes, HoldsAndWholeNumbers) {
    KeyTrack track = two_keys(std::nullopt, std::nullopt);
    track.keys[0].hold = true;
    EXPECT_EQ(at(track, 9.9), 0);
    track.keys[0].hold = false;
    track.whole = true;
    EXPECT_EQ(at(track, 3.3), 33);
    track.holds_only = true;
    EXPECT_EQ(at(track, 9.9), 0);
}

// Points travel along the line between keys, colours per channel, masks
// vertex by vertex with their tangents.
TEST(Keyframes, EveryKindTravelsTheSameCurve) {
    KeyTrack track = two_keys(Ease{}, Ease{});
    const double p = 3 * 0.04 - 2 * 0.008;  // at t = 0.2
    track.keys[0].value = host::PointValue{10, 20};
    track.keys[1].value = host::PointValue{110, 220};
    auto point = std::get<host::PointValue>(value_at(track, 2));
    EXPECT_NEAR(point.x, 10 + 100 * p, 1e-6);
    EXPECT_NEAR(point.y, 20 + 200 * p, 1e-6);
    track.keys[0].value = PF_Pixel{255, 0, 255, 0};
    track.keys[1].value = PF_Pixel{255, 255, 0, 0};
    auto colour = std::get<PF_Pixel>(value_at(track, 2));
    EXPECT_EQ(colour.red, 27);
    EXPECT_EQ(colour.green, 228);
    host::Mask a{{PF_PathVertex{0, 0, -10, 0, 10, 0}}, true}, b{{PF_PathVertex{100, 50, 90, 50, 110, 50}}, true};
    track.keys[0].value = a;
    track.keys[1].value = b;
    auto mask = std::get<host::Mask>(value_at(track, 2));
    EXPECT_NEAR(mask.vertices[0].x, 100 * p, 1e-6);
    EXPECT_NEAR(mask.vertices[0].tan_in_x, -10 + 100 * p, 1e-6);
    EXPECT_NEAR(mask.vertices[0].tan_out_y, 50 * p, 1e-6);
}

// A name given to every key, as {"ease": NAME, "keys": [...]} does, shapes
// every segment; CSS's names must mean what they mean in CSS: "ease-in"
// starts slowly, "ease-out" ends slowly.
TEST(Keyframes, CssEaseNamesShapeTheSegmentAsInCss) {
    auto named = [](const std::string& name) {
        KeyTrack track = two_keys(std::nullopt, std::nullopt);
        for (Key& k : track.keys) EXPECT_TRUE(apply_ease_name(name, k)) << name;
        return track;
    };
    const double t = 0.2, smooth = 100 * (3 * t * t - 2 * t * t * t);
    struct Case {
        const char* name;
        double low, high;  // where the value is at frame 2 of 10, from 0 to 100
    } cases[] = {
        {"ease-in", 0, 19},           // behind the straight line: a slow start
        {"ease-out", 21, 100},        // ahead of it: fast away, slowing into the key
        {"ease-in-out", smooth - 1e-6, smooth + 1e-6},
        {"step-end", 0, 0},           // held until the next key
        {"linear", 20 - 1e-9, 20 + 1e-9},
    };
    for (const Case& c : cases) {
        double v = at(named(c.name), 2);
        EXPECT_GE(v, c.low) << c.name;
        EXPECT_LE(v, c.high) << c.name;
    }
    // Each alias is exactly the curve of the name it stands for.
    for (const EaseAlias& alias : css_ease_aliases())
        for (double f : {1.0, 3.5, 8.0}) EXPECT_EQ(at(named(alias.css), f), at(named(alias.name), f)) << alias.css;
    Key k;
    EXPECT_FALSE(apply_ease_name("ease", k)) << "CSS's own default curve is none of ours";
    EXPECT_FALSE(apply_ease_name("Ease-In", k));
}

}  // namespace
}  // namespace varnu::render
