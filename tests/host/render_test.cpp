// Rendering: settings in PF_InData, downsampled input and layers, output
// size and padding, per-render copies, and buffers poisoned after a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "probe_fixture.h"

using namespace varnu::host;

namespace {

World gradient(int32_t w, int32_t h) {
    World world(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) world.at(x, y) = {255, uint8_t(x * 4), uint8_t(y * 4), 7};
    return world;
}

}  // namespace

TEST_F(ProbeTest, EveryRenderGetsItsSettings) {
    inst.set_input(gradient(40, 30));
    RenderSettings s;
    s.current_time = 3003;
    s.time_step = 1001;
    s.time_scale = 30000;
    s.downsample_x = {1, 2};
    s.downsample_y = {1, 3};
    s.pixel_aspect_ratio = {9, 10};
    s.quality = PF_Quality_LO;
    s.output_row_padding = 12;
    std::string r = run(probe::kReportInData, s);
    EXPECT_NE(r.find("time=3003 step=1001 scale=30000 ds=1/2,1/3 par=9/10 quality=0 in=20x10 output=20x10 rb=92;"),
              std::string::npos)
        << r;
    EXPECT_EQ(last.command.in.width, 20);
    EXPECT_EQ(last.command.in.height, 10);
    // The output is the downsampled input, copied by the probe.
    EXPECT_EQ(last.output, gradient(40, 30).downsampled({1, 2}, {1, 3})) << last.output.difference(
        gradient(40, 30).downsampled({1, 2}, {1, 3}));
    EXPECT_EQ(last.output.rowbytes(), 92);
}

TEST_F(ProbeTest, LayersAreCheckedOutScaledOrEmptyWhenNoneIsChosen) {
    std::string none = run(probe::kLayerOver);
    EXPECT_NE(none.find("checkout=0 layer=0x0 rb=0 dephault=-1;"), std::string::npos) << none;

    World layer(10, 8, PF_Pixel{255, 0, 0, 200}, 48);
    inst.set_layer(ParamRef::id(probe::kLayer), layer);
    RenderSettings half;
    half.downsample_x = half.downsample_y = {1, 2};
    std::string r = run(probe::kLayerOver, half);
    EXPECT_NE(r.find("checkout=0 layer=5x4 rb=28 dephault=-1;"), std::string::npos) << r;  // padding kept
    // Composited over the input's copy at the top left.
    EXPECT_EQ(last.output.at(4, 3).blue, 200);
    EXPECT_EQ(last.output.at(5, 3).blue, 128);  // the default grey input beyond the layer
    EXPECT_EQ(host.counters().checkouts, host.counters().checkins);
    EXPECT_THROW(inst.set_layer(ParamRef::id(probe::kFloat), layer), ParamError);
}

TEST_F(ProbeTest, FillsThroughThePluginStayInsideTheOutput) {
    inst.set(ParamRef::id(probe::kColor), PF_Pixel{255, 0, 255, 0});
    inst.set_input(World(6, 4));
    RenderSettings padded;
    padded.output_row_padding = 8;
    run(probe::kFills, padded);
    const World& out = last.output;
    EXPECT_EQ(out.at(0, 0).green, 255);
    EXPECT_EQ(out.at(1, 1).red, 255);
    EXPECT_EQ(out.at(2, 1).red, 255);
    EXPECT_EQ(out.at(3, 1).red, 0);
    EXPECT_EQ(out.at(5, 3).red, 255);  // the overhanging rectangle's one visible pixel
    for (int y = 0; y < 4; ++y)
        for (int i = 24; i < 32; ++i) EXPECT_EQ(out.bytes()[y * 32 + i], 0) << "padding of row " << y;
    EXPECT_EQ(host.counters().fill, 3);
}

TEST_F(ProbeTest, SubpixelSampleAtAPointParameter) {
    inst.set_input(gradient(8, 8));
    inst.set(ParamRef::id(probe::kPoint), PointValue{2.5, 3});
    std::string r = run(probe::kSample);
    EXPECT_NE(r.find("sample=0:255,10,12,7;"), std::string::npos) << r;
}

TEST_F(ProbeTest, BadCallbackArgumentsAreErrors) {
    std::string r = run(probe::kBadArguments);
    EXPECT_NE(r.find("fill_null=516 fill_outside=0 fill_broken=516 copy_null=516 sample_null=516;"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("null=1;"), std::string::npos) << r;
    EXPECT_NE(r.find("checkout_999=513;"), std::string::npos) << r;
    EXPECT_NE(r.find("composite_mode=516;"), std::string::npos) << r;
}

TEST_F(ProbeTest, EachRenderHasFreshPixelsAndTheInputIsNeverTouched) {
    inst.set_input(gradient(4, 4));
    inst.set(ParamRef::id(probe::kColor), PF_Pixel{255, 1, 2, 3});
    run(probe::kFills);  // writes the output only
    RenderResult first = last;
    run(probe::kReportInData);
    EXPECT_EQ(last.output, gradient(4, 4));
    EXPECT_EQ(inst.input(), gradient(4, 4));
    EXPECT_NE(first.output, last.output);
}

// A shared input is read afresh by every command: refilled between frames,
// each render shows what it held then.
TEST_F(ProbeTest, ASharedInputRefilledBetweenRendersShowsEachFilling) {
    auto input = std::make_shared<World>(gradient(4, 4));
    inst.set_input(input);
    run(probe::kReportInData);
    EXPECT_EQ(last.output, gradient(4, 4));
    input->fill({255, 9, 8, 7});
    run(probe::kReportInData);
    EXPECT_EQ(last.output, World(4, 4, PF_Pixel{255, 9, 8, 7}));
    EXPECT_THROW(inst.set_input(std::shared_ptr<const World>()), HostError);
}

// Kept buffers are handed out again two renders later, or to the next one
// when reused at once: each render must still see its own input and an
// output that starts as zero bytes, also when the size changes between.
TEST_F(ProbeTest, ReusedBuffersStartAsNewOnes) {
    for (AfterFrame after : {AfterFrame::keep_until_next, AfterFrame::reuse_at_once}) {
        RenderSettings padded;
        padded.output_row_padding = 8;
        padded.after = after;
        const int modes[] = {probe::kReportInData, probe::kReportInData, probe::kReportParams,
                             probe::kReportParams, probe::kReportInData, probe::kReportInData,
                             probe::kReportParams, probe::kReportInData};
        for (int frame = 0; frame < 8; ++frame) {
            int width = frame == 6 ? 7 : 5;
            World input(width, 3, PF_Pixel{255, uint8_t(10 * frame), 7, 9});
            inst.set_input(input);
            run(modes[frame], padded);
            if (modes[frame] == probe::kReportInData) {
                EXPECT_EQ(last.output.difference(input), "") << "frame " << frame;
            } else {
                EXPECT_EQ(last.output.bytes(), World(width, 3, 4 * width + 8).bytes()) << "frame " << frame;
            }
        }
    }
}

// Reused at once, the last render's copies are the next one's: a stale read
// of the input sees the next input, not the old one nor poison.
TEST_F(ProbeTest, BuffersReusedAtOnceHoldTheNextCommandsPixels) {
    RenderSettings at_once;
    at_once.after = AfterFrame::reuse_at_once;
    inst.set_input(World(4, 4, PF_Pixel{255, 10, 20, 30}));
    run(probe::kStaleRead, at_once);
    inst.set_input(World(4, 4, PF_Pixel{255, 40, 50, 60}));
    std::string r = run(probe::kStaleRead, at_once);
    EXPECT_NE(r.find("stale=255,40,50,60;"), std::string::npos) << r;
    EXPECT_EQ(host.last_input_copy(), nullptr);
}

// A lent output is rendered in its own memory and handed back whole: it
// starts as zero bytes like any output, is not poisoned after the frame, and
// no later render writes there; a world of another geometry is replaced.
TEST_F(ProbeTest, ALentOutputIsRenderedInPlaceAndForgotten) {
    RenderSettings poison;
    poison.after = AfterFrame::poison;
    inst.set_input(gradient(6, 5));
    auto render_into = [&](int mode, World& output) {
        inst.set(ParamRef::id(probe::kMode), double(mode));
        EXPECT_EQ(host.render_into(inst, poison, output).err, PF_Err_NONE);
    };
    World untouched(6, 5, PF_Pixel{1, 2, 3, 4});
    render_into(probe::kReportParams, untouched);  // writes no pixel
    EXPECT_EQ(untouched.bytes(), World(6, 5).bytes());

    World lent(6, 5, PF_Pixel{1, 2, 3, 4});
    const void* memory = lent.def().data;
    render_into(probe::kReportInData, lent);
    EXPECT_EQ(lent.def().data, memory);
    EXPECT_EQ(lent.difference(gradient(6, 5)), "");
    run(probe::kFills, poison);
    run(probe::kFills);
    render_into(probe::kFills, untouched);
    EXPECT_EQ(lent.difference(gradient(6, 5)), "");

    for (World other : {World(), World(2, 2), World(6, 5, 32)}) {
        render_into(probe::kReportInData, other);
        EXPECT_EQ(other.difference(gradient(6, 5)), "");
        EXPECT_EQ(other.rowbytes(), 24);
    }
}

// A frame-sized lent output holding an earlier frame starts as zero bytes,
// padding included, whatever its rows: a plug-in that writes nothing hands
// on nothing.
TEST_F(ProbeTest, AFrameSizedLentOutputStartsAsZeroBytes) {
    inst.set(ParamRef::id(probe::kMode), double(probe::kReportParams));  // writes no pixel
    // Sizes whose bytes are not a multiple of 16, so that a fill's last
    // bytes fall in a pixel and in row padding.
    for (auto [width, height, padding] : {std::tuple{641, 361, 0}, std::tuple{500, 301, 4}}) {
        inst.set_input(World(width, height, PF_Pixel{255, 9, 8, 7}));
        RenderSettings settings;
        settings.output_row_padding = padding;
        World lent(width, height, 4 * width + padding);
        std::memset(lent.def().data, 0xC3, lent.bytes().size());
        const void* memory = lent.def().data;
        ASSERT_EQ(host.render_into(inst, settings, lent).err, PF_Err_NONE);
        ASSERT_EQ(lent.def().data, memory) << width << " x " << height;
        EXPECT_EQ(lent.bytes(), World(width, height, 4 * width + padding).bytes()) << width << " x " << height;
    }
}

// A lent input or layer is handed over as its own memory at full resolution,
// and copied like any other when downsampled; setting a world again ends the
// lend.
TEST_F(ProbeTest, ALentInputOrLayerIsHandedOverItselfAtFullResolution) {
    auto input = std::make_shared<World>(gradient(6, 5));
    auto layer = std::make_shared<World>(4, 3, PF_Pixel{255, 0, 0, 200});
    inst.lend_input(input);
    inst.lend_layer(ParamRef::id(probe::kLayer), layer);
    run(probe::kLayerOver);
    EXPECT_EQ(host.last_input_copy(), input.get());
    EXPECT_EQ(host.last_layer_copy(layer.get()), layer.get());
    EXPECT_EQ(last.output.at(3, 2).blue, 200);
    EXPECT_EQ(*input, gradient(6, 5));  // the probe composites over the output only

    RenderSettings half;
    half.downsample_x = half.downsample_y = {1, 2};
    run(probe::kLayerOver, half);
    EXPECT_NE(host.last_input_copy(), input.get());
    EXPECT_NE(host.last_layer_copy(layer.get()), layer.get());
    EXPECT_EQ(last.output.at(1, 1).blue, 200);

    inst.set_input(std::shared_ptr<const World>(input));
    inst.set_layer(ParamRef::id(probe::kLayer), std::shared_ptr<const World>(layer));
    run(probe::kLayerOver);
    EXPECT_NE(host.last_input_copy(), input.get());
    EXPECT_NE(host.last_layer_copy(layer.get()), layer.get());
    EXPECT_EQ(*host.last_input_copy(), gradient(6, 5));
    EXPECT_THROW(inst.lend_input(nullptr), HostError);
}

TEST_F(ProbeTest, PoisonedBuffersShowAStaleRead) {
    inst.set_input(World(4, 4, PF_Pixel{255, 10, 20, 30}));
    RenderSettings poison;
    poison.after = AfterFrame::poison;
    run(probe::kStaleRead, poison);
    // The probe now reads the first frame's input pointer: it holds the poison.
    std::string r = run(probe::kStaleRead, poison);
    EXPECT_NE(r.find("stale=219,219,219,219;"), std::string::npos) << r;
}

TEST_F(ProbeTest, ReleasedBuffersAreGoneAfterTheRender) {
    // Nothing of a released render stays: the output handed back is a copy.
    RenderSettings release;
    release.after = AfterFrame::release;
    inst.set_input(World(3, 2, PF_Pixel{255, 5, 6, 7}));
    run(probe::kReportInData, release);
    EXPECT_EQ(last.output, World(3, 2, PF_Pixel{255, 5, 6, 7}));
}

TEST_F(ProbeTest, BadRenderSettingsAreRefusedBeforeThePluginRuns) {
    RenderSettings up;
    up.downsample_x = {2, 1};
    EXPECT_THROW(host.render(inst, up), HostError);
    RenderSettings no_scale;
    no_scale.time_scale = 0;
    EXPECT_THROW(host.render(inst, no_scale), HostError);
    EXPECT_EQ(run(probe::kReportInData).find("time=0"), 0u);  // still usable
}
