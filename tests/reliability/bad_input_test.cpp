// Bad input to the plug-in through the host: parameter values no user
// interface would give, degenerate worlds and times, masks of every size and
// commands out of order. Where the result is open the rule is: no crash, no
// write outside the memory the plug-in was given (AddressSanitizer in the
// sanitizer tree, untouched row padding here), and a message on the frame
// where one can be shown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frame_invariants.h"

namespace reliability {
namespace {

constexpr int kContextScript = 26;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Commands sent with records the test builds itself, so that any value fits
// in them. Checkouts act on the host's default instance.
class RawPlugin {
public:
    RawPlugin() : host_(VARNU_RELIABILITY_PLUGIN) {
        host_.global_setup();
        host_.params_setup();
        in_ = host_.in_data();
        in_.global_data = host_.global_data();
        for (const RegisteredParam& p : host_.params()) defs_.push_back(p.def);
        set(kIdFolder, [](PF_ParamDef& d) { d.u.pd.value = kFolderExamples; });
        set(kIdFile, [](PF_ParamDef& d) { d.u.sd.value = kContextScript; });
    }

    Host& host() { return host_; }
    PF_InData& in() { return in_; }

    void set(int id, const std::function<void(PF_ParamDef&)>& change) {
        for (PF_ParamDef& d : defs_)
            if (d.uu.id == id && d.param_type != PF_Param_LAYER) change(d);
        if (id == kIdLayer0) change(defs_[size_t(host_.resolve(ParamRef::id(id)))]);
    }
    void setAll(int type, const std::function<void(PF_ParamDef&)>& change) {
        for (size_t i = 1; i < defs_.size(); ++i)
            if (defs_[i].param_type == type) change(defs_[i]);
    }

    PF_Err send(int cmd, PF_OutData* out_record = nullptr, PF_LayerDef* output = nullptr) {
        PF_OutData out = Host::patterned_out_data(in_.global_data, in_.sequence_data);
        std::vector<PF_ParamDef*> list;
        for (PF_ParamDef& d : defs_) list.push_back(&d);
        list.push_back(nullptr);
        PF_Err err = host_.send_raw(cmd, &in_, &out, list.data(), output);
        if (out_record) *out_record = out;
        return err;
    }

    void sequenceSetup() {
        PF_OutData out{};
        ASSERT_EQ(send(PF_Cmd_SEQUENCE_SETUP, &out), PF_Err_NONE);
        in_.sequence_data = out.sequence_data;
    }

    void setInputDef(const PF_LayerDef& def) {
        defs_[0].u.ld.ld = def;
        in_.width = def.width;
        in_.height = def.height;
    }

    // Renders `input` into an output of the same shape; returns the output.
    World render(World input, PF_Err* err = nullptr) {
        input_ = std::move(input);
        defs_[0].u.ld.ld = input_.def();
        World output(input_.width(), input_.height(), input_.rowbytes());
        in_.width = input_.width();
        in_.height = input_.height();
        PF_Err result = send(PF_Cmd_RENDER, nullptr, &output.def());
        if (err) *err = result;
        return output;
    }

private:
    Host host_;
    PF_InData in_{};
    std::vector<PF_ParamDef> defs_;
    World input_;
};

struct ValueCase {
    const char* name;
    std::function<void(RawPlugin&)> apply;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ExtremeValues : public ::testing::TestWithParam<ValueCase> {};

// The frame renders, the host gets no error, the padding after every output
// row is untouched, and either the script ran or the console says why not.
TEST_P(ExtremeValues, RenderWithoutCrashOrStrayWrites) {
    RawPlugin plugin;
    plugin.sequenceSetup();
    std::string out_text, err_text;
    plugin.host().offer_console_suite([&](const std::string& out, const std::string& err) {
        out_text = out;
        err_text = err;
    });
    GetParam().apply(plugin);
    World input = inputWorld(320, 240, 4 * 320 + 16);
    for (int frame = 0; frame < 2; ++frame) {
        PF_Err err = PF_Err_NONE;
        World output = plugin.render(input, &err);
        EXPECT_EQ(err, PF_Err_NONE);
        for (int y = 0; y < output.height(); ++y) {
            const uint8_t* row = output.bytes().data() + size_t(y) * size_t(output.rowbytes());
            for (int b = 4 * output.width(); b < output.rowbytes(); ++b)
                ASSERT_EQ(row[b], 0) << "padding byte " << b << " of row " << y << " was written";
        }
        bool script_ran = contains(out_text, "floats");
        EXPECT_TRUE(script_ran || !err_text.empty()) << "the script did not run and nothing says why:\n"
                                                     << out_text;
    }
}

void floats(RawPlugin& p, double v) {
    p.setAll(PF_Param_FLOAT_SLIDER, [v](PF_ParamDef& d) { d.u.fs_d.value = v; });
}
void points(RawPlugin& p, PF_Fixed v) {
    p.setAll(PF_Param_POINT, [v](PF_ParamDef& d) { d.u.td.x_value = d.u.td.y_value = v; });
}

const std::vector<ValueCase> kValueCases = {
    {"floats_nan", [](RawPlugin& p) { floats(p, kNan); }},
    {"floats_plus_infinity", [](RawPlugin& p) { floats(p, kInf); }},
    {"floats_minus_infinity", [](RawPlugin& p) { floats(p, -kInf); }},
    {"floats_largest", [](RawPlugin& p) { floats(p, std::numeric_limits<double>::max()); }},
    {"floats_lowest", [](RawPlugin& p) { floats(p, std::numeric_limits<double>::lowest()); }},
    {"floats_denormal", [](RawPlugin& p) { floats(p, std::numeric_limits<double>::denorm_min()); }},
    {"points_largest", [](RawPlugin& p) { points(p, std::numeric_limits<int32_t>::max()); }},
    {"points_lowest", [](RawPlugin& p) { points(p, std::numeric_limits<int32_t>::min()); }},
    {"sliders_and_popups_beyond_range",
     [](RawPlugin& p) {
         p.setAll(PF_Param_POPUP, [](PF_ParamDef& d) { d.u.pd.value = std::numeric_limits<int32_t>::min(); });
         p.setAll(PF_Param_CHECKBOX, [](PF_ParamDef& d) { d.u.bd.value = -7; });
         p.set(kIdFolder, [](PF_ParamDef& d) { d.u.pd.value = kFolderExamples; });
         p.set(kIdFile, [](PF_ParamDef& d) { d.u.sd.value = std::numeric_limits<int32_t>::min(); });
     }},
    {"script_number_beyond_range",
     [](RawPlugin& p) { p.set(kIdFile, [](PF_ParamDef& d) { d.u.sd.value = 100; }); }},
    {"overlays_at_extreme_points",
     [](RawPlugin& p) {
         p.setAll(PF_Param_CHECKBOX, [](PF_ParamDef& d) { d.u.bd.value = 1; });
         points(p, std::numeric_limits<int32_t>::min() + 1);
     }},
    {"path_ids_of_no_mask",
     [](RawPlugin& p) { p.setAll(PF_Param_PATH, [](PF_ParamDef& d) { d.u.path_d.path_id = -5; }); }},
    {"time_step_zero", [](RawPlugin& p) { p.in().time_step = 0; p.in().current_time = 17; }},
    {"time_scale_zero", [](RawPlugin& p) { p.in().time_scale = 0; p.in().current_time = 17; }},
    {"times_at_their_extremes",
     [](RawPlugin& p) {
         p.in().current_time = std::numeric_limits<int32_t>::min();
         p.in().time_step = -1;
         p.in().time_scale = std::numeric_limits<uint32_t>::max();
     }},
    {"downsample_zero", [](RawPlugin& p) { p.in().downsample_x = {0, 1}; p.in().downsample_y = {0, 1}; }},
    {"downsample_denominator_zero",
     [](RawPlugin& p) { p.in().downsample_x = {1, 0}; p.in().downsample_y = {1, 0}; }},
    {"downsample_negative", [](RawPlugin& p) { p.in().downsample_x = {-1, 2}; }},
    {"pixel_aspect_zero", [](RawPlugin& p) { p.in().pixel_aspect_ratio = {0, 1}; }},
};

INSTANTIATE_TEST_SUITE_P(BadInput, ExtremeValues, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WorldCase {
    const char* name;
    int width, height, rowbytes;
};

class DegenerateWorlds : public ::testing::TestWithParam<WorldCase> {};

// Tiny worlds and worlds that cairo refuses: the output stays a copy of the
// input where nothing can be drawn, and the host's memory is not overrun.
TEST_P(DegenerateWorlds, RenderWithoutCrash) {
    const WorldCase& c = GetParam();
    RawPlugin plugin;
    plugin.sequenceSetup();
    World input = c.width > 0 && c.height > 0 ? inputWorld(c.width, c.height, c.rowbytes)
                                              : World(c.width, c.height, c.rowbytes);
    PF_Err err = PF_Err_NONE;
    World output = plugin.render(input, &err);
    EXPECT_EQ(err, PF_Err_NONE);
    EXPECT_EQ(output.width(), c.width);
}

INSTANTIATE_TEST_SUITE_P(BadInput, DegenerateWorlds,
                         ::testing::Values(WorldCase{"empty", 0, 0, 0}, WorldCase{"no_width", 0, 5, 16},
                                           WorldCase{"no_height", 5, 0, 0}, WorldCase{"one_pixel", 1, 1, 0},
                                           WorldCase{"one_row", 700, 1, 0}, WorldCase{"one_column", 1, 500, 0},
                                           WorldCase{"padded_rows", 33, 17, 4 * 33 + 28},
                                           WorldCase{"wider_than_cairo_takes", 40000, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A world whose rowbytes is no multiple of 4 cannot come from World; built by hand.
TEST(BadInput, RowbytesThatCairoRefuses) {
    RawPlugin plugin;
    plugin.sequenceSetup();
    const int width = 10, height = 6, rowbytes = 4 * width + 2;
    std::vector<uint8_t> input_bytes(size_t(rowbytes) * height, 0x40);
    std::vector<uint8_t> output_bytes(size_t(rowbytes) * height, 0);
    PF_LayerDef input{reinterpret_cast<PF_Pixel*>(input_bytes.data()), rowbytes, width, height, 0, {}, nullptr};
    PF_LayerDef output = input;
    output.data = reinterpret_cast<PF_Pixel*>(output_bytes.data());
    plugin.render(inputWorld(width, height));  // the interpreter exists: the frame gets that far
    plugin.setInputDef(input);
    PF_OutData out{};
    PF_Err err = plugin.send(PF_Cmd_RENDER, &out, &output);
    EXPECT_EQ(err, PF_Err_NONE);
    for (int y = 0; y < height; ++y)
        for (int b = 4 * width; b < rowbytes; ++b)
            EXPECT_EQ(output_bytes[size_t(y) * rowbytes + b], 0) << "row " << y;
}

struct MaskCase {
    const char* name;
    int vertices;
    bool nan_tangents;
};

// Renders two frames of the context script with both paths on the mask.
void renderWithMask(const MaskCase& c, const std::function<void(const FrameHarness::Frame&)>& check) {
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, kContextScript);
    Mask mask;
    for (int i = 0; i < c.vertices; ++i) {
        double x = 100 + 50 * std::cos(i * 0.001), y = 100 + 50 * std::sin(i * 0.001);
        PF_PathVertex v{};
        v.x = x;
        v.y = y;
        v.tan_in_x = c.nan_tangents ? kNan : x;
        v.tan_in_y = y;
        v.tan_out_x = x;
        v.tan_out_y = c.nan_tangents ? kNan : y;
        mask.vertices.push_back(v);
    }
    harness.instance().set_mask(7, mask);
    harness.instance().set_path(ParamRef::id(kIdPath0), 7);
    harness.instance().set_path(ParamRef::id(kIdPath1), 7);
    FrameExpectation expectation;
    expectation.marker = true;
    for (int n = 0; n < 2; ++n) check(harness.render(n, expectation));
}

// An empty mask reaches the script as a path of no points, and the bridge
// asks the host for no vertex it does not have.
TEST(BadInput, EmptyMaskGivesAPathOfNoPoints) {
    renderWithMask({"none", 0, false}, [](const FrameHarness::Frame& frame) {
        EXPECT_TRUE(contains(frame.suite_out, "paths [0, 0]")) << frame.suite_out;
    });
}

// A NaN from the host (a mask tangent, a float) must not cost the script its
// whole context: "%f" writes nan, which Python does not read.
TEST(BadInput, NonFiniteValuesStillGiveTheScriptItsContext) {
    renderWithMask({"nan_tangents", 4, true}, [](const FrameHarness::Frame& frame) {
        // A closed mask of four vertices ends on its first again.
        EXPECT_TRUE(contains(frame.suite_out, "paths [5, 5]")) << frame.suite_out << frame.shown.err;
    });
    RawPlugin plugin;
    plugin.sequenceSetup();
    std::string out_text;
    plugin.host().offer_console_suite([&](const std::string& out, const std::string&) { out_text = out; });
    floats(plugin, kNan);
    plugin.render(inputWorld(320, 240));
    EXPECT_TRUE(contains(out_text, "floats (nan")) << out_text;
}

// Masks of one vertex, ten thousand and a hundred thousand.
TEST(BadInput, MasksOfEverySize) {
    for (const MaskCase& c : {MaskCase{"one", 1, false}, MaskCase{"ten_thousand", 10000, false},
                              MaskCase{"hundred_thousand", 100000, false}}) {
        SCOPED_TRACE(c.name);
        renderWithMask(c, [&](const FrameHarness::Frame& frame) {
            size_t at = frame.suite_out.find("paths [");
            ASSERT_NE(at, std::string::npos) << "the script did not run:\n" << frame.shown.err;
            long shown = std::strtol(frame.suite_out.c_str() + at + 7, nullptr, 10);
            // A closed mask repeats its first vertex at the end.
            if (shown < c.vertices) {
                EXPECT_GT(c.vertices, 10000) << "ten thousand vertices must reach the script whole";
                EXPECT_NE(frame.shown.err, "") << "a cut path must be reported";
            }
        });
    }
}

// A layer parameter with no layer chosen stands for the input, and its
// checkout, which succeeded, is checked back in like any other.
TEST(BadInput, LayersWithNoLayerChosenAreCheckedBackIn) {
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, kContextScript);
    for (int id = kIdLayer0; id < kIdLayer0 + 4; ++id)
        harness.instance().set_layer(ParamRef::id(id), std::shared_ptr<const World>());
    FrameExpectation expectation;
    expectation.marker = true;
    harness.render(0, expectation);
    EXPECT_EQ(harness.host().counters().checkouts, harness.host().counters().checkins);
}

// A layer of a width cairo refuses reaches the script as the integer 0; a
// point a billion pixels away is refused by the host or reaches the script.
TEST(BadInput, LayerThatCairoRefusesAndPointsFarAway) {
    FrameHarness harness(VARNU_RELIABILITY_PLUGIN);
    harness.useScript(kFolderExamples, kContextScript);
    harness.instance().set_layer(ParamRef::id(kIdLayer0), World(40000, 2, PF_Pixel{255, 1, 2, 3}));
    try {
        harness.instance().set(ParamRef::id(kIdPoint0), PointValue{1e9, -1e9});
    } catch (const ParamError&) {
        // The host's 16.16 points cannot hold it; refusing is its answer.
    }
    FrameExpectation expectation;
    expectation.marker = true;
    auto frame = harness.render(0, expectation);
    EXPECT_TRUE(contains(frame.suite_out, "layers ['int', 'ImageSurface'")) << frame.suite_out << frame.shown.err;
    EXPECT_EQ(frame.shown.err, "");
}

// Commands in an order no host should use: the plug-in answers and survives.
TEST(BadInput, CommandsOutOfOrder) {
    RawPlugin plugin;
    World input = inputWorld(64, 48);
    // Render and frame set-up before any sequence set-up.
    // An error code is a fair answer here; surviving is what counts.
    plugin.render(input);
    plugin.send(PF_Cmd_FRAME_SETUP);
    plugin.send(PF_Cmd_UPDATE_PARAMS_UI);
    plugin.send(PF_Cmd_SEQUENCE_SETDOWN);
    // Every command number, known or not, once a sequence exists.
    plugin.sequenceSetup();
    for (int cmd : {2, 7, 9, 12, 13, 15, 16, 17, 19, 20, 1000, -1}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(plugin.send(cmd), PF_Err_NONE);
    }
    plugin.render(input);
    // Parameter set-up again, then global set-down twice.
    plugin.host().params_setup();
    plugin.host().global_setdown();
    plugin.host().global_setdown();
}

// A repeated sequence set-down hands the plug-in a handle the host already
// freed: the plug-in must not read the block, and the host stops the process
// at the second dispose (a freed block read first would stop it elsewhere).
TEST(BadInputDeathTest, RepeatedSequenceSetdownReadsNoFreedBlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RawPlugin plugin;
    plugin.sequenceSetup();
    plugin.render(inputWorld(64, 48));
    PF_Handle sequence = plugin.in().sequence_data;
    EXPECT_EQ(plugin.send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
    plugin.in().sequence_data = sequence;
    EXPECT_EQ(*sequence, nullptr) << "the disposed handle still points at the freed block";
    EXPECT_DEATH(plugin.send(PF_Cmd_SEQUENCE_SETDOWN), "handle 0x[0-9a-f]+ disposed again after it was disposed");
}

}  // namespace
}  // namespace reliability
