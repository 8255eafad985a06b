// The framework through the stand-in host, driving a small effect built on
// it (fake_effect.cpp) whose hooks the tests steer through parameters.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "effect_fixture.h"

namespace {

using namespace effect_test;
using varnu::host::CommandResult;
using varnu::host::HandleEntry;

constexpr int kResult = 1, kDebugText = 2, kPoint = 8, kSwitch = 14, kMakeHandle = 20,
              kDropSuites = 21;
constexpr PF_Pixel kMarker = {255, 1, 2, 3};  // what the fake frame hook fills with

class Framework : public EffectTest {
protected:
    Framework() : EffectTest(FAKE_EFFECT_PLUGIN) {}
    RenderResult render() { return host->render(*instance); }
    // The overlay on, at (20, 30) in layer pixels (its default is in percent).
    void stampParams() {
        instance->set(ParamRef::id(NR_AE_ID_STAMP_PARAMS), 1.0);
        instance->set(ParamRef::id(NR_AE_ID_STAMP_PARAMS_POINT), PointValue{20, 30});
    }
};

TEST_F(Framework, GlobalSetupAnnouncesVersionAndFlagsAndAZeroedGlobalRecord) {
    start(false);
    CommandResult r = host->global_setup();
    EXPECT_EQ(r.err, PF_Err_NONE);
    // major 3, minor 17 masked to 1, bug 1, stage 2, build 5
    EXPECT_EQ(r.my_version(), (3u << 19) | (1u << 15) | (1u << 11) | (2u << 9) | 5u);
    EXPECT_EQ(r.out_flags(), 0x04000204);
    EXPECT_EQ(r.out_flags2(), 0x10);
    ASSERT_NE(host->global_data(), nullptr);
    EXPECT_EQ(host->handle_size(host->global_data()), 964u);
    const auto* block = static_cast<const uint8_t*>(*host->global_data());
    for (int i = 0; i < 964; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
}

TEST_F(Framework, DynamicFlagsAreTheDescriptionsOwn) {
    start();
    CommandResult r = host->query_dynamic_flags(*instance);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.out_flags(), 0x204);  // bit 26 is announced at global set-up only
    EXPECT_EQ(r.out_flags2(), 0x10);
}

struct Registered {
    int id;
    int type;
    const char* name;
};

const Registered kFakeList[] = {
    {1, 1, "result"}, {2, 7, "debug text"}, {3, 2, "fixed"}, {4, 2, "fixed negative"},
    {5, 3, "angle"}, {6, 4, "check"}, {7, 5, "green"}, {8, 6, "point"}, {9, 10, "float"},
    {10, 1, "kind 9"}, {11, 1, "kind 11"}, {12, 1, "kind 20"}, {13, 1, "kind -1"},
    {14, 4, "switch"}, {16, 12, "path"}, {17, 0, "layer"}, {18, 13, "group"}, {19, 14, ""},
    {20, 4, "make handle"}, {21, 4, "drop suites"},
    {97, 13, "debug"}, {99, 4, "stamp params"}, {95, 5, "stamp params color"},
    {98, 6, "stamp params point"}, {94, 4, "stamp time"}, {93, 5, "stamp time color"},
    {92, 6, "stamp time point"},
    {100, 1, "late"}, {119, 4, "late box"}, {96, 14, ""},
};

TEST_F(Framework, RegistersRowsThenDiagnosticsThenLateRowsAndPassesOverBadRows) {
    start();
    const int n = int(std::size(kFakeList));
    ASSERT_EQ(int(host->params().size()), n + 1);
    for (int i = 0; i < n; ++i) {
        const auto& p = host->params()[i + 1];
        EXPECT_EQ(p.id(), kFakeList[i].id) << "index " << i + 1;
        EXPECT_EQ(p.type(), kFakeList[i].type) << "index " << i + 1;
        EXPECT_EQ(p.name(), kFakeList[i].name) << "index " << i + 1;
        EXPECT_EQ(p.def.flags, kFakeList[i].id == 96 ? 0 : 32) << "index " << i + 1;
        EXPECT_EQ(global().param_index_by_id[kFakeList[i].id], i + 1);
        EXPECT_EQ(global().param_id_by_index[i + 1], kFakeList[i].id);
    }
    // Rows with a framework id, an id outside the map, id 0, a long name or a
    // repeated id never reach the host.
    EXPECT_EQ(host->counters().add_param, n);
    EXPECT_EQ(global().param_count, n + 1);
    EXPECT_EQ(global().param_index_by_id[15], 0);
    EXPECT_EQ(global().param_id_by_index[0], 0);
}

TEST_F(Framework, EveryKindFillsItsPartOfTheDefinition) {
    start();
    auto def = [&](int id) -> const PF_ParamDef& { return host->params()[indexOf(id)].def; };
    EXPECT_EQ(def(3).u.fd.value, 0x00018000);
    EXPECT_EQ(def(3).u.fd.dephault, 0x00018000);
    EXPECT_EQ(def(3).u.fd.valid_min, -10 * 65536);
    EXPECT_EQ(def(3).u.fd.slider_max, 10 * 65536);
    EXPECT_EQ(def(3).u.fd.precision, 2);
    EXPECT_EQ(def(4).u.fd.value, -32768);
    EXPECT_EQ(def(5).u.ad.value, int(45.25 * 65536));
    EXPECT_EQ(def(5).u.ad.dephault, int(45.25 * 65536));
    EXPECT_EQ(def(6).u.bd.value, 0);  // 0.7 is off
    EXPECT_EQ(def(6).u.bd.dephault, 0);
    EXPECT_EQ(host->params()[indexOf(6)].checkbox_label, "on");
    EXPECT_EQ(def(119).u.bd.value, 1);
    EXPECT_EQ(def(119).u.bd.dephault, 1);
    const PF_Pixel green = {255, 0, 255, 0};
    EXPECT_EQ(0, memcmp(&def(7).u.cd.value, &green, 4));
    EXPECT_EQ(0, memcmp(&def(7).u.cd.dephault, &green, 4));
    EXPECT_EQ(def(8).u.td.x_value, 0x000A0000);
    EXPECT_EQ(def(8).u.td.x_dephault, 0x000A0000);
    EXPECT_EQ(def(8).u.td.y_value, 0x005A0000);
    EXPECT_EQ(def(8).u.td.y_dephault, 0x005A0000);
    EXPECT_EQ(def(8).u.td.restrict_bounds, 0);

    const PF_FloatSliderDef fs = def(9).u.fs_d;
    EXPECT_EQ(fs.value, 0.25);
    EXPECT_EQ(fs.dephault, 0.25f);
    EXPECT_EQ(fs.valid_min, -5.0f);
    EXPECT_EQ(fs.valid_max, 5.0f);
    EXPECT_EQ(fs.slider_min, -1.0f);
    EXPECT_EQ(fs.slider_max, 1.0f);
    EXPECT_EQ(fs.precision, 3);
    EXPECT_EQ(fs.display_flags, 1);
    uint32_t tolerance_bits;
    memcpy(&tolerance_bits, &fs.curve_tolerance, 4);
    EXPECT_EQ(tolerance_bits, 0x3D4CCCCDu);

    for (int id : {10, 11, 12, 13}) {  // unknown kinds become integer sliders
        const PF_SliderDef sd = def(id).u.sd;
        EXPECT_EQ(sd.valid_min, 1);
        EXPECT_EQ(sd.slider_min, 1);
        EXPECT_EQ(sd.valid_max, 9);
        EXPECT_EQ(sd.slider_max, 9);
        EXPECT_EQ(sd.value, 3);
        EXPECT_EQ(sd.dephault, 3);
    }
    EXPECT_EQ(def(2).u.pd.value, 1);
    EXPECT_EQ(def(2).u.pd.dephault, 1);
    EXPECT_EQ(def(2).u.pd.num_choices, 4);
    EXPECT_EQ(host->params()[indexOf(2)].popup_choices, "none|lines|controls|reenter");
    EXPECT_EQ(def(17).u.ld.dephault, -1);
    EXPECT_EQ(def(16).u.path_d.path_id, 0);
    EXPECT_EQ(def(16).u.path_d.dephault, 0);
}

TEST_F(Framework, ARefusedTableRowIsSkippedAndARefusedDiagnosticsEntryEndsRegistration) {
    start(false);
    host->global_setup();
    host->refuse_param(3);
    CommandResult r = host->params_setup();
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.num_params(), int(std::size(kFakeList)));
    EXPECT_EQ(global().param_index_by_id[3], 0);
    EXPECT_EQ(global().param_index_by_id[4], 3);

    host->clear_failures();
    host->refuse_param(NR_AE_ID_STAMP_PARAMS_COLOR, 7);
    r = host->params_setup();
    EXPECT_EQ(r.err, 7);
    EXPECT_EQ(r.out.num_params, r.before.num_params);  // not written
    EXPECT_EQ(host->add_param_calls().back().def.uu.id, NR_AE_ID_STAMP_PARAMS_COLOR);
    EXPECT_EQ(host->params().back().id(), NR_AE_ID_STAMP_PARAMS);

    host->clear_failures();
    host->refuse_param(NR_AE_ID_DEBUG_GROUP_END, 9);
    EXPECT_EQ(host->params_setup().err, 9);
    // A repeated registration starts the map afresh.
    host->clear_failures();
    EXPECT_EQ(host->params_setup().num_params(), int(std::size(kFakeList)) + 1);
    EXPECT_EQ(global().param_count, int(std::size(kFakeList)) + 1);
}

TEST_F(Framework, SequenceSetupMakesAZeroedRecordAndReSetupANewOne) {
    start();
    PF_Handle first = instance->sequence_data();
    EXPECT_EQ(host->handle_size(first), 10976u);
    const auto* block = static_cast<const uint8_t*>(*first);
    for (int i = 0; i < 10976; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
    CommandResult r = host->sequence_resetup(*instance);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_NE(instance->sequence_data(), first);
    EXPECT_EQ(record().effect_handle, nullptr);
}

TEST_F(Framework, FrameSetupReturnsTheHooksResult) {
    start();
    instance->set(ParamRef::id(kResult), 7.0);
    EXPECT_EQ(host->frame_setup(*instance).err, 7);
}

TEST_F(Framework, RenderCallsTheHookUnderTheIterateSuiteAndReturnsItsResult) {
    start();
    instance->set(ParamRef::id(kResult), 5.0);
    RenderResult r = render();
    EXPECT_EQ(r.command.err, 5);
    EXPECT_EQ(r.output.at(100, 100).blue, kMarker.blue);
    EXPECT_EQ(host->counters().acquired(kPFIterate8Suite), 1);
    EXPECT_EQ(host->counters().released(kPFIterate8Suite), 1);
    EXPECT_FALSE(r.command.shows_message());
}

struct ReleaseCase {
    int frame_result;
    int expected;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << "frame result " << c.frame_result; }

class FailedRelease : public Framework, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(FailedRelease, TheFramesErrorWinsOverTheReleasesAndItsMessageStays) {
    start();
    instance->set(ParamRef::id(kResult), double(GetParam().frame_result));
    instance->set(ParamRef::id(kDropSuites), 1.0);
    RenderResult r = render();
    EXPECT_EQ(r.command.err, GetParam().expected);
    EXPECT_EQ(r.command.message(), "could not release Could not unload kPFIterate8Suite");
    EXPECT_TRUE(r.command.shows_message());
}

INSTANTIATE_TEST_SUITE_P(Results, FailedRelease,
                         ::testing::Values(ReleaseCase{5, 5}, ReleaseCase{0, 516}));

TEST_F(Framework, WithoutTheIterateSuiteTheHookIsSkippedAndTheOverlaysStillDrawn) {
    for (bool whole_basic_suite : {true, false}) {
        start();
        stampParams();
        instance->set(ParamRef::id(kDebugText), 2.0);
        if (whole_basic_suite)
            host->withhold_basic_suite();
        else
            host->withhold_suite(kPFIterate8Suite);
        RenderResult r = render();
        EXPECT_EQ(r.command.err, 516);
        EXPECT_EQ(r.command.message(), "could not acquire Could not load kPFIterate8Suite");
        EXPECT_TRUE(r.command.shows_message());
        EXPECT_NE(r.output.at(100, 100).blue, kMarker.blue);  // the hook never ran
        EXPECT_EQ(line(r.output, 20, 30), "fake effect 0x00000204 0x00000010");
        EXPECT_EQ(record().debug_text[0], '\0');
        EXPECT_EQ(host->counters().released(kPFIterate8Suite), 0);
    }
}

// The overlay of this effect's defaults, line by line from the stamp point.
const char* const kFakeOverlay[] = {
    "fake effect 0x00000204 0x00000010",
    "        result[ 1]: 0",
    "    debug text[ 2]: 1",
    "         fixed[ 3]:    1.500",
    "fixed negative[ 4]:   -0.500",
    "         angle[ 5]:   45.250",
    "         check[ 6]: 0",
    "         green[ 7]: 00 ff 00",
    "         point[ 8]:  32.0,252.0",
    "         float[ 9]:    0.250",
    "        kind 9[10]: 3",
    "       kind 11[11]: 3",
    "       kind 20[12]: 3",
    "       kind -1[13]: 3",
    "        switch[14]: 1",
    "          path[16]: (path)",
    "         layer[17]: (layer)",
    "   make handle[20]: 0",
    "   drop suites[21]: 1",
};

TEST_F(Framework, OverlayListsEveryKindAlignedOnItsBracket) {
    start();
    stampParams();
    instance->set(ParamRef::id(kDropSuites), 1.0);  // a changed value is what is shown
    instance->set(ParamRef::id(NR_AE_ID_STAMP_PARAMS_POINT), PointValue{4, 10});
    RenderResult r = render();
    int y = 10;
    for (const char* expected : kFakeOverlay) {
        EXPECT_EQ(line(r.output, 4, y), expected) << "line at y " << y;
        y += 8;
    }
    EXPECT_EQ(line(r.output, 4, y), "");  // groups, late rows and diagnostics not listed
    EXPECT_EQ(r.output.at(4, 9).blue, kMarker.blue);  // nothing above the header
}

struct DebugCase {
    int choice;
    std::vector<std::string> lines;  // after the last parameter line
};

void PrintTo(const DebugCase& c, std::ostream* os) { *os << "debug text choice " << c.choice; }

class DebugTextOverlay : public Framework, public ::testing::WithParamInterface<DebugCase> {};

TEST_P(DebugTextOverlay, FollowsTheParameterLinesAndIsEmptiedAfterTheRender) {
    start();
    stampParams();
    instance->set(ParamRef::id(kDebugText), double(GetParam().choice));
    RenderResult r = render();
    int y = 30 + 8 * int(std::size(kFakeOverlay));
    for (const std::string& expected : GetParam().lines) {
        EXPECT_EQ(line(r.output, 20, y), expected) << "line at y " << y;
        y += 8;
    }
    EXPECT_EQ(record().debug_text[0], '\0');
}

INSTANTIATE_TEST_SUITE_P(Texts, DebugTextOverlay,
                         ::testing::Values(DebugCase{2, {"ab", "c", ""}},  // line feed
                                           DebugCase{3, {"z", ""}},  // tab, CR, byte 200: no cell
                                           DebugCase{4, {"kept", ""}}));  // re-entry keeps the instance

TEST_F(Framework, DebugTextIsEmptiedAlsoWhenNotShown) {
    start();
    instance->set(ParamRef::id(kDebugText), 2.0);
    render();
    EXPECT_EQ(record().debug_text[0], '\0');
}

TEST_F(Framework, TimeStampIsDrawnAfterTheParameterOverlay) {
    start();
    stampParams();
    instance->set(ParamRef::id(NR_AE_ID_STAMP_TIME), 1.0);
    // Both at the same place: the time covers the header.
    instance->set(ParamRef::id(NR_AE_ID_STAMP_TIME_POINT), PointValue{20, 30});
    const PF_Pixel time_colour = {255, 0, 255, 255};
    instance->set(ParamRef::id(NR_AE_ID_STAMP_TIME_COLOR), time_colour);
    RenderResult r = render();
    std::string stamp = line(r.output, 20, 30, 12, time_colour);
    EXPECT_TRUE(isMillisecondStamp(stamp)) << stamp;
    EXPECT_EQ(line(r.output, 20, 38), kFakeOverlay[1]);
}

TEST_F(Framework, ParameterInterfaceRefreshSendsEveryControlWithOnlyTheDisabledBitChanged) {
    start();
    instance->set(ParamRef::id(kSwitch), 0.0);
    instance->set(ParamRef::id(kPoint), PointValue{12.5, 40});
    instance->set(ParamRef::id(NR_AE_ID_STAMP_TIME), -1.0);  // any nonzero is on
    CommandResult r = host->update_params_ui(*instance);
    EXPECT_EQ(r.err, PF_Err_NONE);
    struct Sent {
        int id;
        bool disabled;
        PF_Fixed x, y;  // points: the current value in layer pixels
    };
    const Sent expected[] = {
        {kPoint, true, PF_Fixed(12.5 * 65536), 40 << 16},
        {NR_AE_ID_STAMP_PARAMS_POINT, true, 64 << 16, 84 << 16},  // 20 % and 30 % of 320 x 280
        {NR_AE_ID_STAMP_PARAMS_COLOR, true, 0, 0},
        {NR_AE_ID_STAMP_TIME_POINT, false, 64 << 16, 56 << 16},
        {NR_AE_ID_STAMP_TIME_COLOR, false, 0, 0},
    };
    ASSERT_EQ(host->ui_updates().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& update = host->ui_updates()[i];
        const auto& registered = host->params()[indexOf(expected[i].id)].def;
        EXPECT_EQ(update.index, indexOf(expected[i].id));
        EXPECT_EQ(update.ui_flags, expected[i].disabled ? 0x20 : 0) << "update " << i;
        EXPECT_EQ(update.def.uu.id, registered.uu.id);
        EXPECT_EQ(update.def.param_type, registered.param_type);
        EXPECT_STREQ(update.def.name, registered.name);
        if (registered.param_type == PF_Param_POINT) {
            EXPECT_EQ(update.def.u.td.x_value, expected[i].x) << "update " << i;
            EXPECT_EQ(update.def.u.td.y_value, expected[i].y) << "update " << i;
        } else {
            EXPECT_EQ(0, memcmp(&update.def.u.cd, &registered.u.cd, sizeof registered.u.cd));
        }
    }
    EXPECT_EQ(host->counters().released(kPFParamUtilsSuite), 5);
}

TEST_F(Framework, ParameterInterfaceRefreshWithoutItsSuiteReportsAndStillSucceeds) {
    start();
    host->withhold_suite(kPFParamUtilsSuite);
    CommandResult r = host->update_params_ui(*instance);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.message(), "could not acquire kPFParamUtilsSuite");
    EXPECT_TRUE(r.shows_message());
    EXPECT_TRUE(host->ui_updates().empty());
}

// What the fake effect's block hook has been handed: how many blocks, and
// the first byte of the last (the frame hook marks its block with 0x5a).
struct BlocksSetDown {
    int count;
    int last_byte;
};

BlocksSetDown blocksSetDown() {
    void* library = dlopen(FAKE_EFFECT_PLUGIN, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr) return {-1, -1};
    auto* count = static_cast<int*>(dlsym(library, "g_fake_blocks_set_down"));
    auto* last = static_cast<int*>(dlsym(library, "g_fake_last_block_byte"));
    BlocksSetDown seen = {count ? *count : -1, last ? *last : -1};
    dlclose(library);
    return seen;
}

TEST_F(Framework, HandlesBalanceOverAFullLifecycle) {
    for (bool host_handles : {true, false}) {
        start(false);
        if (!host_handles)
            for (HandleEntry e : {HandleEntry::new_handle, HandleEntry::lock_handle,
                                  HandleEntry::unlock_handle, HandleEntry::dispose_handle})
                host->withhold_handle_entry(e);
        host->global_setup();
        host->params_setup();
        instance = &host->add_instance();
        host->sequence_setup(*instance);
        instance->set(ParamRef::id(kMakeHandle), 1.0);
        render();
        PF_Handle effect_handle = record().effect_handle;
        ASSERT_NE(effect_handle, nullptr);
        render();
        EXPECT_EQ(record().effect_handle, effect_handle);
        if (host_handles) {
            EXPECT_EQ(host->lock_count(effect_handle), 0);  // locked by the hook, unlocked after
            EXPECT_EQ(host->counters().lock_calls, 2);
            EXPECT_EQ(host->counters().unlock_calls, 2);
        }
        const int set_down_before = blocksSetDown().count;
        if (host_handles) {
            // Re-set-up from the instance's own record starts an empty record
            // and gives back the block that record made, after the effect's
            // hook. (The old record is the host's to free, which this host
            // does for its own handles only.)
            host->sequence_resetup(*instance);
            EXPECT_EQ(record().effect_handle, nullptr);
            EXPECT_EQ(host->lock_count(effect_handle), -1) << "still live";
            EXPECT_EQ(blocksSetDown().count, set_down_before + 1);
            EXPECT_EQ(blocksSetDown().last_byte, 0x5a);
            render();
            ASSERT_NE(record().effect_handle, nullptr);
        }
        host->sequence_setdown(*instance);
        EXPECT_EQ(blocksSetDown().count, set_down_before + (host_handles ? 2 : 1));
        EXPECT_EQ(blocksSetDown().last_byte, 0x5a);
        host->global_setdown();
        EXPECT_EQ(host->live_handles(), 0);
        EXPECT_EQ(host->counters().unknown_disposes, 0);
        EXPECT_EQ(host->counters().unknown_handle_calls, 0);
        EXPECT_EQ(host->counters().handles_created, host_handles ? 5 : 0);
    }
}

// A host may hand re-set-up a byte copy of another live instance's record
// (a duplicated effect, an undo step) or one kept from an instance already
// set down. The block such a record names is not its own: the other
// instance keeps it, and nothing is disposed twice (the stand-in host stops
// the process at a second dispose).
TEST_F(Framework, ResetupFromACopiedRecordLeavesTheBlockItNames) {
    start();
    PF_UtilCallbacks& utils = *host->in_data().utils;
    auto copyOfRecord = [&](const Instance& of) {
        PF_Handle copy = utils.host_new_handle(sizeof(varnu_ae_filter_context));
        std::memcpy(*copy, *of.sequence_data(), sizeof(varnu_ae_filter_context));
        return copy;
    };
    auto resetupFrom = [&](Instance& into, PF_Handle record) {
        host->sequence_setdown(into);  // the instance's own record goes first
        into.set_sequence_data(record);
        host->sequence_resetup(into);  // the host frees the record it handed in
    };
    Instance& first = *instance;
    Instance& second = host->add_instance();
    host->sequence_setup(second);
    for (Instance* each : {&first, &second}) {
        each->set(ParamRef::id(kMakeHandle), 1.0);
        host->render(*each);
    }
    auto blockOf = [](const Instance& of) {
        return static_cast<const varnu_ae_filter_context*>(*of.sequence_data())->effect_handle;
    };
    PF_Handle first_block = blockOf(first);
    ASSERT_NE(first_block, nullptr);
    const int set_down_before = blocksSetDown().count;

    PF_Handle kept = copyOfRecord(first);
    resetupFrom(second, copyOfRecord(first));
    EXPECT_EQ(blocksSetDown().count, set_down_before + 1) << "only second's own block";
    EXPECT_EQ(host->lock_count(first_block), 0) << "first's block was disposed";
    EXPECT_EQ(blockOf(second), nullptr);
    host->render(first);
    EXPECT_EQ(blockOf(first), first_block);

    host->sequence_setdown(first);
    EXPECT_EQ(host->lock_count(first_block), -1);
    EXPECT_EQ(blocksSetDown().count, set_down_before + 2);
    resetupFrom(second, kept);  // names first's block, already disposed
    EXPECT_EQ(blocksSetDown().count, set_down_before + 2);
    host->render(second);
    host->sequence_setdown(second);
    EXPECT_EQ(blocksSetDown().count, set_down_before + 3);
    host->global_setdown();
    EXPECT_EQ(host->live_handles(), 0);
}

TEST_F(Framework, EveryCommandLeavesTheCurrentInstanceAsItFoundIt) {
    start();
    void* library = dlopen(FAKE_EFFECT_PLUGIN, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto* current = static_cast<varnu_ae_filter_context**>(dlsym(library, "gSequenceContext"));
    ASSERT_NE(current, nullptr);
    stampParams();
    instance->set(ParamRef::id(kDebugText), 4.0);
    for (int cmd : {0, 4, 10, 11, 14, 18, 7, 99}) {
        host->send(cmd, instance);
        EXPECT_EQ(*current, nullptr) << "command " << cmd;
    }
    dlclose(library);
}

// Frame hooks switched off by the flags, or not named by the description.
class FrameHooksOff : public EffectTest, public ::testing::WithParamInterface<const char*> {
protected:
    FrameHooksOff() : EffectTest(GetParam()) {}
};

TEST_P(FrameHooksOff, NeitherFrameHookIsCalledAndTheOutputStaysAsTheHostGaveIt) {
    start();
    instance->set(ParamRef::id(kResult), 5.0);
    instance->set(ParamRef::id(NR_AE_ID_STAMP_PARAMS), 1.0);
    instance->set(ParamRef::id(NR_AE_ID_STAMP_PARAMS_POINT), PointValue{20, 30});
    EXPECT_EQ(host->frame_setup(*instance).err, PF_Err_NONE);
    RenderResult r = host->render(*instance);
    EXPECT_EQ(r.command.err, PF_Err_NONE);
    const PF_Pixel untouched = r.output.at(300, 270);
    EXPECT_NE(untouched.blue, kMarker.blue);
    EXPECT_EQ(line(r.output, 20, 30), "fake effect 0x00000204 0x00000010");
    EXPECT_EQ(host->counters().acquired(kPFIterate8Suite), 1);
    EXPECT_EQ(host->counters().released(kPFIterate8Suite), 1);
    EXPECT_EQ(host->update_params_ui(*instance).err, PF_Err_NONE);
}

INSTANTIATE_TEST_SUITE_P(Variants, FrameHooksOff,
                         ::testing::Values(FAKE_EFFECT_NO_HOOKS_PLUGIN, FAKE_EFFECT_NULL_HOOKS_PLUGIN));

}  // namespace
