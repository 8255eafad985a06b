#include <cmath>
#include <memory>

#include "bridge_fixture.h"
#include "font_reader.h"

namespace bridge_test {
namespace {

TEST_F(BridgeTest, ScriptThatDrawsNothingLeavesTheInput) {
    Instance& instance = newInstance();
    instance.set_input(patternWorld(37, 23));
    instance.set_layer(ParamRef::id(kIdLayer0 + 1), patternWorld(5, 70, 4 * 5 + 16));
    RenderSettings settings;
    settings.output_row_padding = 12;
    for (int frame = 0; frame < 2; ++frame) {
        RenderResult result = render(instance, 2, settings);
        EXPECT_EQ(result.output.difference(instance.input()), "");
    }
}

PF_Err copyThatFails(PF_ProgPtr, PF_LayerDef*, PF_LayerDef*, PF_LRect*, PF_LRect*) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

// When the output surface cannot be made over a buffer the host fills, the
// output world still ends as black + whatever the host's copy gave.
TEST_F(BridgeTest, OutputIsBlackAndInputWhenTheSurfaceRouteFails) {
    struct Case {
        const char* name;
        World input;
        bool copy_fails;
    };
    const Case cases[] = {
        {"cairo refuses the width", patternWorld(32768, 1), false},
        {"the host's copy fails", patternWorld(13, 5, 4 * 13 + 8), true},
    };
    for (const Case& c : cases) {
        Instance& instance = newInstance();
        instance.set_input(c.input);
        host_.clear_failures();
        if (c.copy_fails) host_.utils()->copy = copyThatFails;
        RenderSettings settings;
        settings.output_row_padding = 8;
        World output = render(instance, 2, settings).output;
        World expected = c.copy_fails ? World(c.input.width(), c.input.height(), argb(255, 0, 0, 0))
                                      : c.input;
        EXPECT_EQ(output.difference(expected), "") << c.name;
    }
}

TEST_F(BridgeTest, ScriptDrawsInFullResolutionUnitsAtEveryDownsample) {
    Instance& instance = newInstance();
    instance.set_input(World(60, 40, argb(255, 0, 0, 255)));
    for (int32_t den : {1, 2}) {
        RenderSettings settings;
        settings.downsample_x = settings.downsample_y = {1, uint32_t(den)};
        World output = render(instance, 20, settings).output;
        const PF_Pixel red = argb(255, 255, 0, 0), blue = argb(255, 0, 0, 255);
        // Script units shrink with the downsample: at 1/2 the rectangle 10..30 by 4..16 becomes
        // 5..15 by 2..8. Every edge divides evenly by 2, so it falls on a pixel boundary and the
        // comparison can be exact. Right and bottom are exclusive.
        int left = 10 / den, top = 4 / den, right = 30 / den, bottom = 16 / den;
        for (int32_t y = 0; y < output.height(); ++y) {
            for (int32_t x = 0; x < output.width(); ++x) {
                bool inside = x >= left && x < right && y >= top && y < bottom;
                ASSERT_TRUE(samePixel(output.at(x, y), inside ? red : blue))
                    << "1/" << den << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(BridgeTest, LayersChosenOrNotOfTheirOwnSizeAndStride) {
    Instance& instance = newInstance();
    World input = patternWorld(64, 48);
    input.at(1, 0) = argb(0x80, 0x10, 0x20, 0x30);
    instance.set_input(input);
    auto layer = std::make_shared<const World>(16, 8, argb(255, 9, 8, 7), 4 * 16 + 8);
    instance.set_layer(ParamRef::id(kIdLayer0), layer);
    instance.set_layer(ParamRef::id(kIdLayer0 + 2), layer);
    host_.reset_counters();
    render(instance, 11);
    EXPECT_EQ(scriptOutput(stdout_),
              "16 8 72 0 | 255 9 8 7\n"
              "64 48 256 0 | 128 16 32 48\n"
              "16 8 72 0 | 255 9 8 7\n"
              "64 48 256 0 | 128 16 32 48\n");
    EXPECT_EQ(stderr_, "");
    // Every definition the host lent goes back, also those of the layer
    // parameters that stand for the input.
    EXPECT_EQ(host_.counters().checkouts, 4);
    EXPECT_EQ(host_.counters().checkins, 4);
    EXPECT_EQ(host_.outstanding_checkouts(), 0);
    EXPECT_EQ(host_.counters().checkin_unknown, 0);
}

TEST_F(BridgeTest, GetPixelRoundsAndClampsToTheSurface) {
    Instance& instance = newInstance();
    World layer(10, 10);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 10; ++x) layer.at(x, y) = argb(255, uint8_t(x * 10), uint8_t(y * 10), 7);
    }
    instance.set_layer(ParamRef::id(kIdLayer0), layer);
    render(instance, 12);
    EXPECT_EQ(scriptOutput(stdout_),
              "NameError without math\n"
              "-5,3.4: 0 30 7 255\n"
              "9.5,0: 90 0 7 255\n"
              "4.49,4.5: 40 50 7 255\n"
              "100,100: 90 90 7 255\n");
    EXPECT_EQ(stderr_, "");
}

struct DrawCase {
    const char* name;
    // Scale is a factor and rotation is in radians.
    double scale, rotation;
    PF_LRect covered;  // what the 20 x 10 layer covers, centred on (100, 50)
};

class LayerDraw : public BridgeTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(LayerDraw, PaintsTheLayerCentredScaledAndTurned) {
    const DrawCase& c = GetParam();
    Instance& instance = newInstance();
    instance.set_input(World(200, 100, argb(255, 0, 0, 0)));
    instance.set_layer(ParamRef::id(kIdLayer0), World(20, 10, argb(255, 0, 0, 255)));
    instance.set(ParamRef::id(kIdFloat0), c.scale);
    instance.set(ParamRef::id(kIdFloat0 + 1), c.rotation);
    instance.set(ParamRef::id(kIdPoint0), PointValue{100, 50});
    World output = render(instance, 13).output;
    EXPECT_EQ(stderr_, "");
    const PF_Pixel blue = argb(255, 0, 0, 255), black = argb(255, 0, 0, 0);
    // Edges may be filtered; one pixel in from them the layer is exact, and
    // one pixel out nothing is touched.
    for (int32_t y = 0; y < output.height(); ++y) {
        for (int32_t x = 0; x < output.width(); ++x) {
            bool inner = x > c.covered.left && x < c.covered.right - 1 && y > c.covered.top &&
                         y < c.covered.bottom - 1;
            bool outer = x < c.covered.left - 1 || x > c.covered.right || y < c.covered.top - 1 ||
                         y > c.covered.bottom;
            if (inner) {
                ASSERT_TRUE(samePixel(output.at(x, y), blue)) << x << "," << y;
            }
            if (outer) {
                ASSERT_TRUE(samePixel(output.at(x, y), black)) << x << "," << y;
            }
        }
    }
}

// The rectangles follow from the 20 x 10 layer: doubled it is 40 x 20, and a quarter turn swaps
// its sides to 10 x 20, still centred on (100, 50). The names become test name suffixes, which
// must be alphanumeric.
INSTANTIATE_TEST_SUITE_P(Placements, LayerDraw,
                         ::testing::Values(DrawCase{"AsIs", 1, 0, {90, 45, 110, 55}},
                                           DrawCase{"Doubled", 2, 0, {80, 40, 120, 60}},
                                           DrawCase{"QuarterTurn", 1, M_PI / 2, {95, 40, 105, 60}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, DrawWithScaleZeroRaisesZeroDivisionError) {
    Instance& instance = newInstance();
    instance.set(ParamRef::id(kIdFloat0), 0.0);
    render(instance, 13);
    EXPECT_EQ(scriptOutput(stdout_), "ZeroDivisionError\n");
}

std::string afterFrameName(AfterFrame after) {
    switch (after) {
        case AfterFrame::keep_until_next: return "Kept";
        case AfterFrame::poison: return "Poisoned";
        case AfterFrame::release: return "Released";
        case AfterFrame::reuse_at_once: return "ReusedAtOnce";
    }
    return "Unknown";
}

class KeptObjects : public BridgeTest, public ::testing::WithParamInterface<AfterFrame> {};

// Under AddressSanitizer a kept object that reached a past frame's host
// memory (freed or poisoned by now) would be reported.
TEST_P(KeptObjects, NeverReachAPastFramesPixelsOrALaterOutput) {
    Instance& instance = newInstance();
    instance.set_input(patternWorld(32, 16));
    instance.set_layer(ParamRef::id(kIdLayer0 + 1), patternWorld(8, 8));
    RenderSettings settings;
    settings.after = GetParam();
    for (int frame = 0; frame < 3; ++frame) {
        RenderResult result = render(instance, 10, settings);
        EXPECT_EQ(result.output.difference(instance.input()), "") << "frame " << frame;
        EXPECT_EQ(stderr_, "") << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(HostWorlds, KeptObjects,
                         ::testing::Values(AfterFrame::keep_until_next, AfterFrame::poison,
                                           AfterFrame::release, AfterFrame::reuse_at_once),
                         [](const auto& info) { return afterFrameName(info.param); });

// The pool lets go of buffers that recent frames did not use; surfaces a
// script keeps for good must stay whole, and frames of another size go on.
TEST_F(BridgeTest, SurfacesKeptForManyFramesOutliveTheirPlaceInThePool) {
    Instance& instance = newInstance();
    instance.set_layer(ParamRef::id(kIdLayer0 + 1), patternWorld(8, 8));
    RenderSettings settings;
    settings.after = AfterFrame::poison;
    for (int frame = 0; frame < 20; ++frame) {
        instance.set_input(frame < 10 ? patternWorld(40, 20) : patternWorld(24, 30, 4 * 24 + 8));
        RenderResult result = render(instance, 24, settings);
        EXPECT_EQ(result.output.difference(instance.input()), "") << "frame " << frame;
        EXPECT_EQ(scriptOutput(stdout_), "") << "frame " << frame;
        EXPECT_EQ(stderr_, "") << "frame " << frame;
    }
}

// The debug text lines that the parameter overlay draws, read from the output.
std::string overlayText(const World& output, const PF_Pixel& colour) {
    std::string text;
    // Only whole 8-pixel rows are read: a height of 280 gives 35 lines, and a width of 320 gives
    // 40 cells each. Each line ends in a newline, so a search for "\nosurface" matches only at the
    // start of a line after the first.
    for (int32_t y = 0; y + 8 <= output.height(); y += 8) {
        text += readLine(output, 0, y, colour, output.width() / 8) + "\n";
    }
    return text;
}

TEST_F(BridgeTest, SurfacesKeptPastTheFrameAreNamedInTheDebugText) {
    Instance& instance = newInstance();
    instance.set_input(World(320, 280, argb(255, 0, 0, 0)));
    const PF_Pixel green = argb(255, 0, 255, 0);
    instance.set(ParamRef::id(NR_AE_ID_STAMP_PARAMS), 1.0);
    instance.set(ParamRef::id(NR_AE_ID_STAMP_PARAMS_POINT), PointValue{0, 0});
    instance.set(ParamRef::id(NR_AE_ID_STAMP_PARAMS_COLOR), green);
    World plain = render(instance, 2).output;
    std::string text = overlayText(plain, green);
    EXPECT_EQ(occurrences(text, "python version:3.11."), 1) << text;
    EXPECT_FALSE(contains(text, "reference count")) << text;

    World kept = render(instance, 21).output;
    text = overlayText(kept, green);
    // A kept context holds the output surface twice (cairo keeps its target
    // and its original target), besides the bridge's own reference.
    EXPECT_TRUE(contains(text, "\nosurface reference count 3")) << text;
    EXPECT_TRUE(contains(text, "\nsurface 1 reference count 2")) << text;
    EXPECT_FALSE(contains(text, "surface 0 reference")) << text;
}

// The interpreter's own objects are set aside from the collection once; what
// a frame makes, however late, must still be counted and collected.
TEST_F(BridgeTest, SurfacesInCyclesAreCountedAndCollectedInEveryFrame) {
    Instance& instance = newInstance();
    instance.set_input(World(320, 280, argb(255, 0, 0, 0)));
    const PF_Pixel green = argb(255, 0, 255, 0);
    instance.set(ParamRef::id(NR_AE_ID_STAMP_PARAMS), 1.0);
    instance.set(ParamRef::id(NR_AE_ID_STAMP_PARAMS_POINT), PointValue{0, 0});
    instance.set(ParamRef::id(NR_AE_ID_STAMP_PARAMS_COLOR), green);
    struct Step {
        double how;
        const char* output;
        bool counted;
    };
    const Step steps[] = {
        {0, "", false},                   // first frame: a new interpreter
        {1, "", true},                    // kept past the frame in a cycle
        {0, "", false},                   // still kept, no longer this frame's surface
        // Dropped: it was made frames ago and waits for a full collection;
        // only what a frame made is freed by the frame's end.
        {2, "", false},
        {3, "released garbage\n", false}, // a cycle that is garbage within its frame
        {1, "", true},
    };
    for (size_t n = 0; n < std::size(steps); ++n) {
        instance.set(ParamRef::id(kIdFloat0), steps[n].how);
        World output = render(instance, 22).output;
        EXPECT_EQ(scriptOutput(stdout_), steps[n].output) << "frame " << n;
        EXPECT_EQ(contains(overlayText(output, green), "\nosurface reference count 2"),
                  steps[n].counted)
            << "frame " << n;
        EXPECT_EQ(stderr_, "") << "frame " << n;
    }
}

// A frame long enough for the collector to move its cycle into the oldest
// generation still frees it by its end, even with a large live heap around.
TEST_F(BridgeTest, ACycleMadeInALongFrameIsFreedByItsEnd) {
    Instance& instance = newInstance();
    instance.set_input(World(64, 48, argb(255, 0, 0, 0)));
    for (double how : {0.0, 1.0, 0.0, 1.0}) {
        instance.set(ParamRef::id(kIdFloat0), how);
        render(instance, 23);
        EXPECT_EQ(scriptOutput(stdout_), how == 1.0 ? "released long\n" : "") << how;
        EXPECT_EQ(stderr_, "");
    }
}

// Surface buffers are reused across frames and instances: what one script
// leaves behind a row's last pixel must not reach the next, nor the bytes of
// a buffer that last held a world of another width.
TEST_F(BridgeTest, BytesBehindEachRowAreZeroInEveryFrameAndInstance) {
    Instance& first = newInstance();
    Instance& second = newInstance();
    for (Instance* instance : {&first, &second}) {
        instance->set_input(patternWorld(9, 6, 4 * 9 + 12));
        instance->set_layer(ParamRef::id(kIdLayer0 + 1), patternWorld(5, 7, 4 * 5 + 8));
    }
    RenderSettings padded;
    padded.output_row_padding = 16;
    auto padding = [&](Instance& instance) {
        render(instance, 40, padded);
        return scriptOutput(stdout_);
    };
    const std::string clean = "clean clean clean clean clean\n";
    EXPECT_EQ(padding(first), clean);
    EXPECT_EQ(padding(first), clean);
    EXPECT_EQ(padding(second), clean);
    second.set_input(patternWorld(7, 6, 4 * 9 + 12));  // narrower, same stride
    EXPECT_EQ(padding(second), clean);
    EXPECT_EQ(stderr_, "");
}

}  // namespace
}  // namespace bridge_test
