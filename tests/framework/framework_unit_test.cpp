// Framework routines called directly: the debug text, the id map and
// binding, suites, handles and the parameter overlay over hand-made
// definitions (values no host would let a user set).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../raster/padded_world.h"
#include "font_decode.h"
#include "varnu_ae_effect_framework.h"
#include "varnu_host/host.h"

// The overlay's header names the description it is given.
const ns_ae_description kUnit = {"unit", "", 1, 0, 0, 0, 0, 0, 0x204, 0x7, nullptr, {}};

namespace {

using varnu::host::HandleEntry;
using varnu::host::Host;

// An instance record of our own, made current as during a command.
class DebugText : public ::testing::Test {
protected:
    void SetUp() override {
        memset(&context_, 0, sizeof context_);
        gSequenceContext = &context_;
    }
    void TearDown() override { gSequenceContext = nullptr; }
    void fillTo(size_t length) {
        memset(context_.debug_text, 'd', length);
        context_.debug_text[length] = '\0';
    }
    static inline varnu_ae_filter_context context_;
};

TEST_F(DebugText, AppendsFormattedTextAndANullFormatEmptiesIt) {
    nr_ae_dprint("%s=%d\n", "frame", 3);
    nr_ae_dprint("x");
    EXPECT_STREQ(context_.debug_text, "frame=3\nx");
    nr_ae_dprint(nullptr);
    EXPECT_STREQ(context_.debug_text, "");
}

TEST_F(DebugText, AppendsUpToTheLimitAndCutsAtTheRecordsEnd) {
    fillTo(NR_AE_DEBUG_APPEND_LIMIT);
    std::string more(2000, 'm');
    nr_ae_dprint("%s", more.c_str());
    EXPECT_EQ(strlen(context_.debug_text), size_t(NR_AE_DEBUG_TEXT_SIZE - 1));
    EXPECT_EQ(context_.debug_text[NR_AE_DEBUG_TEXT_SIZE - 2], 'm');

    fillTo(NR_AE_DEBUG_APPEND_LIMIT + 1);
    nr_ae_dprint("dropped");
    EXPECT_EQ(strlen(context_.debug_text), size_t(NR_AE_DEBUG_APPEND_LIMIT + 1));
}

TEST_F(DebugText, WithoutAnInstanceNothingIsWritten) {
    gSequenceContext = nullptr;
    nr_ae_dprint("nowhere to go");
    nr_ae_dprint(nullptr);
    EXPECT_STREQ(context_.debug_text, "");
}

TEST(IdMap, RecordsEachIdAtTheNextIndexAndRefusesWritesOutsideTheMaps) {
    varnu_ae_filter_context_global global;
    memset(&global, 0, sizeof global);
    global.param_count = 1;
    ourNewParamId(&global, 71);
    ourNewParamId(&global, 5);
    EXPECT_EQ(global.param_count, 3);
    EXPECT_EQ(global.param_id_by_index[1], 71);
    EXPECT_EQ(global.param_id_by_index[2], 5);
    EXPECT_EQ(global.param_index_by_id[71], 1);
    EXPECT_EQ(global.param_index_by_id[5], 2);

    ourNewParamId(&global, 120);
    ourNewParamId(&global, -1);
    EXPECT_EQ(global.param_count, 3);
    global.param_count = NR_AE_PARAM_ID_COUNT;
    ourNewParamId(&global, 6);
    EXPECT_EQ(global.param_index_by_id[6], 0);
    EXPECT_EQ(global.param_count, NR_AE_PARAM_ID_COUNT);
}

TEST(Binding, MapsEveryIdThroughTheGlobalRecordAndKeepsBindingsWithoutParams) {
    static varnu_ae_filter_context context;
    varnu_ae_filter_context* context_block = &context;
    static varnu_ae_filter_context_global global;
    varnu_ae_filter_context_global* global_block = &global;
    memset(&context, 0, sizeof context);
    memset(&global, 0, sizeof global);
    global.param_count = 1;
    ourNewParamId(&global, 71);
    ourNewParamId(&global, 99);

    PF_ParamDef defs[3] = {};
    PF_ParamDef* list[3] = {&defs[0], &defs[1], &defs[2]};
    PF_InData in{};
    in.sequence_data = reinterpret_cast<PF_Handle>(&context_block);
    in.global_data = reinterpret_cast<PF_Handle>(&global_block);

    EXPECT_EQ(getInstanceContext(&in, list), &context);
    EXPECT_EQ(context.global, &global);
    EXPECT_EQ(context.params_by_id[71], &defs[1]);
    EXPECT_EQ(context.params_by_id[99], &defs[2]);
    for (int unregistered : {0, 9, 90, 91, 119}) EXPECT_EQ(context.params_by_id[unregistered], &defs[0]);

    context.global = nullptr;
    EXPECT_EQ(getInstanceContext(&in, nullptr), &context);
    EXPECT_EQ(context.global, &global);
    EXPECT_EQ(context.params_by_id[71], &defs[1]);

    in.sequence_data = nullptr;
    EXPECT_EQ(getInstanceContext(&in, list), nullptr);
}

TEST(ShowableParam, ListsOnlyTheEffectsIdsBelowNinetyThatAreNotGroupMarkers) {
    EXPECT_TRUE(showableParam(89, PF_Param_SLIDER));
    EXPECT_TRUE(showableParam(1, PF_Param_PATH));
    EXPECT_FALSE(showableParam(90, PF_Param_SLIDER));
    EXPECT_FALSE(showableParam(100, PF_Param_SLIDER));
    EXPECT_FALSE(showableParam(5, PF_Param_GROUP_START));
    EXPECT_FALSE(showableParam(5, PF_Param_GROUP_END));
}

class Suites : public ::testing::Test {
protected:
    Host host_;
    PF_InData in_ = host_.in_data();
    PF_OutData out_ = Host::patterned_out_data();
};

TEST_F(Suites, AcquireAndReleaseThroughTheBasicSuite) {
    const void* suite = nullptr;
    EXPECT_EQ(nr_ae_acquire_suite(&in_, &out_, kPFParamUtilsSuite, 2, "label", &suite), 0);
    EXPECT_NE(suite, nullptr);
    EXPECT_EQ(nr_ae_release_suite(&in_, &out_, kPFParamUtilsSuite, 2, "label"), 0);
    EXPECT_EQ(host_.counters().released(kPFParamUtilsSuite), 1);
    EXPECT_FALSE(out_.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
}

TEST_F(Suites, WithoutSuiteAccessBothReportTheirFailure) {
    in_.pica_basicP = nullptr;
    const void* suite = reinterpret_cast<const void*>(&in_);  // left untouched
    EXPECT_EQ(nr_ae_acquire_suite(&in_, &out_, kPFParamUtilsSuite, 2, nullptr, &suite), 516);
    EXPECT_EQ(suite, reinterpret_cast<const void*>(&in_));
    EXPECT_STREQ(out_.return_msg, "could not acquire (suite)");
    EXPECT_TRUE(out_.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);

    out_ = Host::patterned_out_data();
    EXPECT_EQ(nr_ae_release_suite(&in_, &out_, kPFParamUtilsSuite, 2, nullptr), 516);
    EXPECT_STREQ(out_.return_msg, "could not release Not able to release AEFX Suite.");
    EXPECT_TRUE(out_.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_EQ(nr_ae_release_suite(&in_, &out_, kPFParamUtilsSuite, 2, "kPFParamUtilsSuite"), 516);
    EXPECT_STREQ(out_.return_msg, "could not release kPFParamUtilsSuite");
}

TEST_F(Suites, ANullSuiteFromTheHostFailsLikeNoAccess) {
    host_.withhold_suite(kPFIterate8Suite);
    const void* suite = nullptr;
    EXPECT_EQ(nr_ae_acquire_suite(&in_, &out_, kPFIterate8Suite, 1, "kPFIterate8Suite", &suite), 516);
    EXPECT_EQ(suite, nullptr);
    EXPECT_STREQ(out_.return_msg, "could not acquire kPFIterate8Suite");
}

TEST_F(Suites, ALabelTooLongForTheMessageIsCutNotOverrun) {
    in_.pica_basicP = nullptr;
    std::string label(400, 'L');
    const void* suite = nullptr;
    EXPECT_EQ(nr_ae_acquire_suite(&in_, &out_, "x", 1, label.c_str(), &suite), 516);
    EXPECT_EQ(strlen(out_.return_msg), size_t(PF_MAX_EFFECT_MSG_LEN));
    EXPECT_EQ(std::string(out_.return_msg).rfind("could not acquire LLL", 0), 0u);
}

TEST_F(Suites, NewHandlesAreZeroedWhetherTheHostOrThePlatformMakesThem) {
    PF_Handle host_handle = nr_ae_new_handle(&in_, 100);
    ASSERT_NE(host_handle, nullptr);
    EXPECT_EQ(host_.handle_size(host_handle), 100u);  // the host fills new blocks with 0xA5
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<uint8_t*>(*host_handle)[i], 0);
    nr_ae_lock_handle(&in_, host_handle);
    EXPECT_EQ(host_.lock_count(host_handle), 1);
    nr_ae_unlock_handle(&in_, host_handle);
    nr_ae_dispose_handle(&in_, host_handle);
    EXPECT_EQ(host_.live_handles(), 0);

    for (HandleEntry e : {HandleEntry::new_handle, HandleEntry::lock_handle,
                          HandleEntry::unlock_handle, HandleEntry::dispose_handle})
        host_.withhold_handle_entry(e);
    in_ = host_.in_data();
    PF_Handle platform_handle = nr_ae_new_handle(&in_, 50);
    ASSERT_NE(platform_handle, nullptr);
    EXPECT_EQ(host_.handle_size(platform_handle), 0u);  // not one of the host's
    for (int i = 0; i < 50; ++i) ASSERT_EQ(static_cast<uint8_t*>(*platform_handle)[i], 0);
    nr_ae_lock_handle(&in_, platform_handle);
    nr_ae_unlock_handle(&in_, platform_handle);
    nr_ae_dispose_handle(&in_, platform_handle);
    nr_ae_dispose_handle(&in_, nullptr);
    EXPECT_EQ(host_.counters().handles_created, 1);
    EXPECT_EQ(host_.counters().unknown_handle_calls, 0);
}

// Interface updates for a record bound by hand: id 5 at host index 3.
class InterfaceUpdates : public Suites {
protected:
    void SetUp() override {
        for (int i = 1; i <= 3; ++i) {  // host indices 1 to 3
            PF_ParamDef point{};
            point.param_type = PF_Param_POINT;
            point.uu.id = i == 3 ? 5 : 60 + i;
            ASSERT_EQ(in_.inter.add_param(in_.effect_ref, -1, &point), PF_Err_NONE);
        }
        memset(&context_, 0, sizeof context_);
        memset(&global_, 0, sizeof global_);
        global_.param_index_by_id[5] = 3;
        context_.global = &global_;
        bound_.uu.id = 5;
        bound_.param_type = PF_Param_POINT;
        bound_.u.td.x_value = 123;
        context_.params_by_id[5] = &bound_;
    }
    varnu_ae_filter_context context_;
    varnu_ae_filter_context_global global_;
    PF_ParamDef bound_{};
};

TEST_F(InterfaceUpdates, EnablingChangesOnlyTheDisabledBitOfACopy) {
    bound_.ui_flags = 0x41 | PF_PUI_DISABLED;
    EXPECT_EQ(nr_ae_enable_parameter(&in_, &out_, &context_, 5, 7), PF_Err_NONE);
    bound_.ui_flags = 0x41;
    EXPECT_EQ(nr_ae_enable_parameter(&in_, &out_, &context_, 5, 0), PF_Err_NONE);
    ASSERT_EQ(host_.ui_updates().size(), 2u);
    EXPECT_EQ(host_.ui_updates()[0].index, 3);
    EXPECT_EQ(host_.ui_updates()[0].ui_flags, 0x41);
    EXPECT_EQ(host_.ui_updates()[1].ui_flags, 0x61);
    EXPECT_EQ(host_.ui_updates()[1].def.u.td.x_value, 123);
    EXPECT_EQ(bound_.ui_flags, 0x41);  // the host's definition itself is not changed
    EXPECT_EQ(host_.counters().released(kPFParamUtilsSuite), 2);
}

TEST_F(InterfaceUpdates, UpdateSendsTheCallersDefinitionAndRefusesForeignIds) {
    PF_ParamDef mine{};
    mine.ui_flags = 0x7;
    EXPECT_EQ(nr_ae_update_parameter(&in_, &out_, &context_, 5, &mine), PF_Err_NONE);
    ASSERT_EQ(host_.ui_updates().size(), 1u);
    EXPECT_EQ(host_.ui_updates()[0].index, 3);
    EXPECT_EQ(host_.ui_updates()[0].ui_flags, 0x7);

    EXPECT_NE(nr_ae_update_parameter(&in_, &out_, &context_, 120, &mine), PF_Err_NONE);
    EXPECT_NE(nr_ae_enable_parameter(&in_, &out_, &context_, -1, 1), PF_Err_NONE);
    EXPECT_EQ(host_.ui_updates().size(), 1u);

    in_.pica_basicP = nullptr;
    EXPECT_EQ(nr_ae_update_parameter(&in_, &out_, &context_, 5, &mine), 516);
    EXPECT_STREQ(out_.return_msg, "could not acquire kPFParamUtilsSuite");
}

// An overlay over definitions that no host would let a user make.
class OverlayOfOddValues : public ::testing::Test {
protected:
    void SetUp() override {
        memset(&context_, 0, sizeof context_);
        memset(&global_, 0, sizeof global_);
        memset(defs_, 0, sizeof defs_);
        global_.param_count = 1;
        context_.global = &global_;
        for (int i = 0; i < NR_AE_PARAM_ID_COUNT; ++i) context_.params_by_id[i] = &defs_[0];
    }
    void add(int id, int type, const char* name) {
        PF_ParamDef& def = defs_[global_.param_count];
        def.param_type = type;
        strncpy(def.name, name, sizeof def.name);
        context_.params_by_id[id] = &def;
        ourNewParamId(&global_, id);
    }
    std::string line(int n, int cells = 48) {
        return font_decode::decodeLine(*world_.def(), 0, 8 * n, cells, kColour);
    }

    static constexpr PF_Pixel kColour = {255, 250, 250, 250};
    PaddedWorld world_{400, 80, 1, PF_Pixel{255, 0, 0, 40}};
    varnu_ae_filter_context context_;
    varnu_ae_filter_context_global global_;
    PF_ParamDef defs_[8];
};

TEST_F(OverlayOfOddValues, FormatsNanHugeAndUnknownKindsWithinBounds) {
    add(1, PF_Param_FLOAT_SLIDER, "nan");
    context_.params_by_id[1]->u.fs_d.value = std::nan("");
    add(2, PF_Param_FLOAT_SLIDER, "huge");
    context_.params_by_id[2]->u.fs_d.value = -1e300;
    add(3, 8, "eight");
    add(4, PF_Param_FIX_SLIDER, "fix");
    context_.params_by_id[4]->u.fd.value = INT32_MIN;
    drawParameterValues(world_.def(), 0, 0, &kColour, &kUnit, &context_);

    EXPECT_EQ(line(0), "unit 0x00000204 0x00000007");
    EXPECT_EQ(line(1), "  nan[ 1]:      nan");
    EXPECT_EQ(line(2, 48).substr(0, 16), " huge[ 2]: -1000");  // 301 digits run off the world
    EXPECT_EQ(line(3), "eight[ 3]: -- ? --");
    EXPECT_EQ(line(4), "  fix[ 4]: -32768.000");
    EXPECT_TRUE(world_.guardsIntact());
}

TEST_F(OverlayOfOddValues, BoundsUnterminatedNamesAndAForeignMap) {
    add(5, PF_Param_SLIDER, "");
    memset(context_.params_by_id[5]->name, 'n', sizeof defs_[0].name);  // no NUL
    context_.params_by_id[5]->reserved = 0x41414141;                    // what follows the name
    global_.param_id_by_index[2] = 500;  // an id outside the map is passed over
    global_.param_count = 3;
    drawParameterValues(world_.def(), 0, 0, &kColour, &kUnit, &context_);
    EXPECT_EQ(line(1), std::string(32, 'n') + "[ 5]: 0");
    EXPECT_EQ(line(2), "");

    global_.param_count = 100000;  // more than the map holds: only the map is read
    drawParameterValues(world_.def(), 0, 0, &kColour, &kUnit, &context_);
    EXPECT_TRUE(world_.guardsIntact());
}

TEST_F(OverlayOfOddValues, DebugTextLinesAndSkippedBytes) {
    add(1, PF_Param_SLIDER, "s");
    strcpy(context_.debug_text, "ab\ncd\t\r\xc8" "e");
    drawParameterValues(world_.def(), 0, 0, &kColour, &kUnit, &context_);
    EXPECT_EQ(line(2), "ab");
    EXPECT_EQ(line(3), "cde");

    memset(context_.debug_text, 'q', sizeof context_.debug_text);  // no NUL anywhere
    drawParameterValues(world_.def(), 0, 0, &kColour, &kUnit, &context_);
    EXPECT_EQ(line(2).substr(0, 4), "qqqq");
    EXPECT_TRUE(world_.guardsIntact());
}

}  // namespace
