// The real varnu_python plug-in in the stand-in host: its description, its
// registration, the about text, the overlay with its defaults, the
// parameter-interface refresh and the handle lifecycle.
#include <cstring>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "varnu_python_ids.h"

namespace {

using namespace effect_test;
using varnu::host::CommandResult;

class Plugin : public EffectTest {
protected:
    Plugin() : EffectTest(VARNU_PYTHON_PLUGIN) {}
    // A square input large enough for the whole overlay at its default place.
    void startLarge() {
        start();
        instance->set_input(World(400, 400, kGrey));
    }
};

TEST_F(Plugin, AboutTextNamesTheEffectVersionBuildAndDescription) {
    start(false);
    CommandResult r = host->about();
    EXPECT_EQ(r.err, PF_Err_NONE);
    const std::string text = r.message();
    const std::string head =
        "varnu python, v2.0 build 416 2011.12.28-15:34:37\r\r"
        "Runs your python script to draw on a layer.\r\r";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    const std::string closing = text.substr(head.size());
    EXPECT_NE(closing.find("Report problems"), std::string::npos) << closing;
    EXPECT_EQ(closing.find('%'), std::string::npos);
    EXPECT_LE(text.size(), 255u);
    EXPECT_FALSE(r.shows_message());
}

TEST_F(Plugin, GlobalSetupAnnouncesTheVersionAndFlags) {
    start(false);
    CommandResult r = host->global_setup();
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.my_version(), 0x00100000u);
    EXPECT_EQ(r.out_flags(), 0x04000204);
    EXPECT_EQ(r.out_flags2(), 0);
    EXPECT_EQ(host->handle_size(host->global_data()), 964u);
}

struct Row {
    int id;
    int type;
    const char* name;
};

// Host indices 1 to 40, in order.
const Row kRegistered[] = {
    {71, 7, "folder:"}, {70, 1, "file: vrpy##.py"}, {80, 13, "console"}, {82, 4, "stdout"},
    {83, 6, "stdout"}, {84, 4, "stderr"}, {85, 6, "stderr"}, {81, 14, ""}, {86, 13, "params"},
    {1, 10, "float 0"}, {2, 10, "float 1"}, {3, 10, "float 2"}, {4, 10, "float 3"},
    {5, 10, "float 4"}, {6, 10, "float 5"}, {7, 10, "float 6"}, {8, 10, "float 7"},
    {11, 6, "point 0"}, {12, 6, "point 1"}, {13, 6, "point 2"}, {14, 6, "point 3"},
    {21, 5, "color 0"}, {22, 5, "color 1"}, {23, 5, "color 2"}, {24, 5, "color 3"},
    {31, 12, "path 0"}, {32, 12, "path 1"},
    {41, 0, "layer 0"}, {42, 0, "layer 1"}, {43, 0, "layer 2"}, {44, 0, "layer 3"},
    {87, 14, ""}, {97, 13, "debug"}, {99, 4, "stamp params"}, {95, 5, "stamp params color"},
    {98, 6, "stamp params point"}, {94, 4, "stamp time"}, {93, 5, "stamp time color"},
    {92, 6, "stamp time point"}, {96, 14, ""},
};

TEST_F(Plugin, RegistersFortyParametersInTheirMapOrder) {
    start();
    EXPECT_EQ(host->counters().add_param, 40);
    ASSERT_EQ(host->params().size(), 41u);
    for (int i = 0; i < 40; ++i) {
        const auto& p = host->params()[i + 1];
        EXPECT_EQ(p.id(), kRegistered[i].id) << "index " << i + 1;
        EXPECT_EQ(p.type(), kRegistered[i].type) << "index " << i + 1;
        EXPECT_EQ(p.name(), kRegistered[i].name) << "index " << i + 1;
        EXPECT_EQ(global().param_index_by_id[kRegistered[i].id], i + 1);
    }
    EXPECT_EQ(global().param_count, 41);
    for (int id : {9, 90, 91, 119}) EXPECT_EQ(global().param_index_by_id[id], 0) << id;
}

TEST_F(Plugin, RegisteredDefaultsAreThoseOfTheTable) {
    start(false);
    host->global_setup();
    EXPECT_EQ(host->params_setup().num_params(), 41);
    auto def = [&](int id) -> const PF_ParamDef& { return host->params()[host->resolve(ParamRef::id(id))].def; };
    EXPECT_EQ(def(71).u.pd.value, 1);
    EXPECT_EQ(def(71).u.pd.num_choices, 2);
    EXPECT_EQ(host->params()[1].popup_choices, "/vrpy/|built-in examples");
    EXPECT_EQ(def(70).u.sd.slider_max, 99);
    EXPECT_EQ(def(82).u.bd.value, 1);
    EXPECT_EQ(host->params()[4].checkbox_label, "show");
    EXPECT_EQ(def(85).u.td.y_dephault, 52 << 16);
    EXPECT_EQ(def(12).u.td.x_dephault, 90 << 16);
    EXPECT_EQ(def(1).u.fs_d.valid_max, 1e9f);
    EXPECT_EQ(def(1).u.fs_d.slider_min, -100.0f);
    const PF_Pixel white = {255, 255, 255, 255}, blue = {255, 0, 0, 255};
    const PF_Pixel overlay = {255, 255, 240, 255};
    EXPECT_EQ(0, memcmp(&def(21).u.cd.value, &white, 4));
    EXPECT_EQ(0, memcmp(&def(24).u.cd.dephault, &blue, 4));
    EXPECT_EQ(0, memcmp(&def(93).u.cd.value, &overlay, 4));
    EXPECT_EQ(def(41).u.ld.dephault, -1);
    EXPECT_EQ(def(98).u.td.x_value, 0x00140000);
    EXPECT_EQ(def(98).u.td.y_dephault, 0x001E0000);
    EXPECT_EQ(def(92).u.td.y_value, 0x00140000);
    EXPECT_EQ(def(99).u.bd.value, 0);
    EXPECT_EQ(host->params()[host->resolve(ParamRef::id(NR_AE_ID_STAMP_TIME))].checkbox_label, "");
}

TEST_F(Plugin, ARefusedRowShiftsTheRestAndARefusedDiagnosticsEntryStopsRegistration) {
    start(false);
    host->global_setup();
    host->refuse_param(70);
    CommandResult r = host->params_setup();
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.num_params(), 40);
    EXPECT_EQ(global().param_index_by_id[70], 0);
    EXPECT_EQ(global().param_index_by_id[80], 2);

    host->clear_failures();
    host->refuse_param(95, PF_Err_OUT_OF_MEMORY);
    r = host->params_setup();
    EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host->counters().add_param, 40 + 35);  // 32 rows, 97, 99 and the refused 95
    EXPECT_EQ(host->params().back().id(), 99);
    EXPECT_EQ(r.out.num_params, r.before.num_params);
}

TEST_F(Plugin, CommandsOutsideTheTableAnswerZeroAndLeaveOutDataAlone) {
    start();
    for (int cmd : {2, 7, 9, 12, 13, 15, 16, 17, 19, 20, 1000, -1}) {
        CommandResult r = host->send(cmd, instance);
        EXPECT_EQ(r.err, PF_Err_NONE) << "command " << cmd;
        EXPECT_TRUE(r.out_untouched()) << "command " << cmd;
    }
}

// With the defaults on a 400 x 400 input: the overlay at 20 % and 30 %.
const char* const kDefaultOverlay[] = {
    "varnu python 0x04000204 0x00000000",
    "        folder:[71]: 1",
    "file: vrpy##.py[70]: 0",
    "         stdout[82]: 1",
    "         stdout[83]:   0.0, 20.0",
    "         stderr[84]: 1",
    "         stderr[85]:   0.0,208.0",
    "        float 0[ 1]:    0.000",
    "        float 1[ 2]:    0.000",
    "        float 2[ 3]:    0.000",
    "        float 3[ 4]:    0.000",
    "        float 4[ 5]:    0.000",
    "        float 5[ 6]:    0.000",
    "        float 6[ 7]:    0.000",
    "        float 7[ 8]:    0.000",
    "        point 0[11]:  40.0, 40.0",
    "        point 1[12]: 360.0, 40.0",
    "        point 2[13]: 360.0,360.0",
    "        point 3[14]:  40.0,360.0",
    "        color 0[21]: ff ff ff",
    "        color 1[22]: ff 00 00",
    "        color 2[23]: 00 ff 00",
    "        color 3[24]: 00 00 ff",
    "         path 0[31]: (path)",
    "         path 1[32]: (path)",
    "        layer 0[41]: (layer)",
    "        layer 1[42]: (layer)",
    "        layer 2[43]: (layer)",
    "        layer 3[44]: (layer)",
};

TEST_F(Plugin, OverlayWithTheDefaultsShowsTheHeaderAndTwentyEightAlignedLines) {
    startLarge();
    instance->set(ParamRef::id(99), 1.0);
    RenderResult r = host->render(*instance);
    ASSERT_EQ(std::size(kDefaultOverlay), 29u);
    int y = 120;
    for (const char* expected : kDefaultOverlay) {
        EXPECT_EQ(line(r.output, 80, y), expected) << "line at y " << y;
        y += 8;
    }
    // The "[" of every parameter line stands 15 cells right of the corner.
    for (int i = 1; i < 29; ++i)
        EXPECT_EQ(font_decode::decodeCell(r.output.def(), 80 + 8 * 15, 120 + 8 * i, kOverlayColour), '[');
}

TEST_F(Plugin, TimeStampShowsMillisecondsWithTwoDecimals) {
    startLarge();
    instance->set(ParamRef::id(NR_AE_ID_STAMP_TIME), 1.0);
    RenderResult r = host->render(*instance);
    const std::string stamp = line(r.output, 80, 80, 14);  // 20 % of 400 each way
    EXPECT_TRUE(isMillisecondStamp(stamp)) << stamp;
}

struct Switches {
    double stdout_show, stderr_show, stamp_params, stamp_time;
};

void PrintTo(const Switches& s, std::ostream* os) {
    *os << "switches " << s.stdout_show << " " << s.stderr_show << " " << s.stamp_params << " "
        << s.stamp_time;
}

class UiRefresh : public Plugin, public ::testing::WithParamInterface<Switches> {};

TEST_P(UiRefresh, SendsSixControlsFollowingTheirSwitches) {
    start();
    const Switches s = GetParam();
    instance->set(ParamRef::id(kIdStdoutShow), s.stdout_show);
    instance->set(ParamRef::id(kIdStderrShow), s.stderr_show);
    instance->set(ParamRef::id(NR_AE_ID_STAMP_PARAMS), s.stamp_params);
    instance->set(ParamRef::id(NR_AE_ID_STAMP_TIME), s.stamp_time);
    instance->set(ParamRef::id(kIdStdoutPoint), PointValue{7, 9});
    CommandResult r = host->update_params_ui(*instance);
    EXPECT_EQ(r.err, PF_Err_NONE);
    const std::pair<int, double> controls[] = {
        {kIdStdoutPoint, s.stdout_show},          {kIdStderrPoint, s.stderr_show},
        {NR_AE_ID_STAMP_PARAMS_POINT, s.stamp_params}, {NR_AE_ID_STAMP_PARAMS_COLOR, s.stamp_params},
        {NR_AE_ID_STAMP_TIME_POINT, s.stamp_time}, {NR_AE_ID_STAMP_TIME_COLOR, s.stamp_time}};
    ASSERT_EQ(host->ui_updates().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const auto& update = host->ui_updates()[i];
        EXPECT_EQ(update.index, indexOf(controls[i].first)) << "update " << i;
        EXPECT_EQ(update.ui_flags, controls[i].second != 0 ? 0 : 0x20) << "update " << i;
        EXPECT_EQ(update.def.uu.id, controls[i].first);
    }
    EXPECT_EQ(host->ui_updates()[0].def.u.td.x_value, 7 << 16);  // the value goes along unchanged
    EXPECT_EQ(host->ui_updates()[0].def.u.td.y_value, 9 << 16);
}

INSTANTIATE_TEST_SUITE_P(Values, UiRefresh,
                         ::testing::Values(Switches{1, 1, 0, 0}, Switches{0, 1, 1, 0},
                                           Switches{1, 0, 0, 1}, Switches{2, -1, -1, 2},
                                           Switches{0, 0, 0, 0}));

TEST_F(Plugin, UiRefreshWithoutTheParamUtilsSuiteStillSucceeds) {
    start();
    host->withhold_suite(kPFParamUtilsSuite);
    CommandResult r = host->update_params_ui(*instance);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.message(), "could not acquire kPFParamUtilsSuite");
    EXPECT_TRUE(r.shows_message());
    EXPECT_TRUE(host->ui_updates().empty());
}

TEST_F(Plugin, RenderWithoutSuiteAccessFailsWith516AndTheStandardMessage) {
    start();
    host->withhold_basic_suite();
    RenderResult r = host->render(*instance);
    EXPECT_EQ(r.command.err, 516);
    EXPECT_EQ(r.command.message(), "could not acquire Could not load kPFIterate8Suite");
    EXPECT_TRUE(r.command.shows_message());
    EXPECT_EQ(record().effect_handle, nullptr);  // the frame hook never ran
}

TEST_F(Plugin, HandlesBalanceOverAFullLifecycleWithFrames) {
    start();
    host->update_params_ui(*instance);
    host->frame_setup(*instance);
    host->render(*instance);
    host->render(*instance);
    host->query_dynamic_flags(*instance);
    host->sequence_resetup(*instance);
    host->render(*instance);
    host->sequence_setdown(*instance);
    host->global_setdown();
    // Re-set-up from the instance's own record gave back the interpreter
    // handle that record made.
    EXPECT_EQ(host->live_handles(), 0);
    EXPECT_EQ(host->counters().unknown_disposes, 0);
    EXPECT_EQ(host->counters().unknown_handle_calls, 0);
}

TEST_F(Plugin, ExtremeValuesAndPointsFarOutsideTheLayerAreDrawnWithinIt) {
    startLarge();
    instance->set(ParamRef::id(99), 2.0);  // any nonzero switch is on
    instance->set(ParamRef::id(NR_AE_ID_STAMP_TIME), 1.0);
    instance->set(ParamRef::id(1), 1e9);
    instance->set(ParamRef::id(2), -1e9);
    RenderResult r = host->render(*instance);
    EXPECT_EQ(line(r.output, 80, 120 + 8 * 7, 48), "        float 0[ 1]: 1000000000.000");
    EXPECT_EQ(line(r.output, 80, 120 + 8 * 8, 48), "        float 1[ 2]: -1000000000.000");

    for (PointValue far : {PointValue{-30000, -30000}, PointValue{30000, 30000},
                           PointValue{-30000, 200}, PointValue{395, 398}}) {
        instance->set(ParamRef::id(98), far);
        instance->set(ParamRef::id(92), far);
        RenderResult clipped = host->render(*instance);
        EXPECT_EQ(clipped.output.width(), 400);
    }
}

}  // namespace
