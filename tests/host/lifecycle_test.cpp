// The lifecycle through the probe: what each command answers, handles of
// global and instance records, raw and unknown commands, failure switches.
#include <gtest/gtest.h>

#include <cstring>

#include "probe_fixture.h"

using namespace varnu::host;

TEST(Lifecycle, TheWholeOrderLeavesNoHandleBehind) {
    Host host(PROBE_PLUGIN_PATH);
    CommandResult global = host.global_setup();
    EXPECT_EQ(global.err, PF_Err_NONE);
    EXPECT_EQ(global.my_version(), 0x00100000u);
    EXPECT_EQ(global.out_flags(), 0x04000204);
    EXPECT_EQ(global.out_flags2(), 0);
    EXPECT_FALSE(global.shows_message());
    ASSERT_NE(host.global_data(), nullptr);
    EXPECT_EQ(host.handle_size(host.global_data()), 16u);

    EXPECT_EQ(host.params_setup().num_params(), 13);
    Instance& a = host.add_instance();
    Instance& b = host.add_instance();
    host.sequence_setup(a);
    host.sequence_setup(b);
    ASSERT_NE(a.sequence_data(), nullptr);
    EXPECT_NE(a.sequence_data(), b.sequence_data());

    // Re-set-up: a new record; the host lets the one it handed in go.
    PF_Handle old = a.sequence_data();
    host.sequence_resetup(a);
    EXPECT_NE(a.sequence_data(), old);
    EXPECT_EQ(host.lock_count(old), -1);
    EXPECT_EQ(a.live_handles(), 1);

    EXPECT_EQ(host.frame_setup(a).err, PF_Err_NONE);
    EXPECT_EQ(host.render(a).command.err, PF_Err_NONE);
    EXPECT_EQ(host.query_dynamic_flags(a).out_flags(), 0x204);
    CommandResult about = host.about();
    EXPECT_EQ(about.message(), "probe about v1");
    EXPECT_EQ(about.in.sequence_data, nullptr);

    // Every command of an instance carries its record and the global one.
    CommandResult flags = host.query_dynamic_flags(b);
    EXPECT_EQ(flags.in.sequence_data, b.sequence_data());
    EXPECT_EQ(flags.in.global_data, host.global_data());
    EXPECT_EQ(flags.in.num_params, 13);

    host.sequence_setdown(a);
    host.sequence_setdown(b);
    EXPECT_EQ(a.sequence_data(), nullptr);
    host.global_setdown();
    EXPECT_EQ(host.live_handles(), 0);
}

TEST_F(ProbeTest, UnknownCommandsLeaveOutDataUntouched) {
    for (int32_t cmd : {2, 7, 9, 12, 13, 15, 16, 17, 19, 250}) {
        CommandResult r = host.send(cmd, &inst);
        EXPECT_EQ(r.err, PF_Err_NONE) << cmd;
        EXPECT_TRUE(r.out_untouched()) << cmd;
        EXPECT_EQ(r.message(), "") << cmd;
    }
    // Frame set-up writes nothing either, but a command that writes shows it.
    EXPECT_TRUE(host.frame_setup(inst).out_untouched());
    // The counter-check: it proves that out_untouched can report a write at all, so the checks
    // above are not passing by default.
    EXPECT_FALSE(host.query_dynamic_flags(inst).out_untouched());
}

TEST_F(ProbeTest, OutDataPatternHasTheShowBitClear) {
    PF_OutData out = Host::patterned_out_data();
    // These two bits are cleared in the otherwise patterned record, so when one is set after a
    // command, the plug-in has set it.
    EXPECT_EQ(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
    EXPECT_EQ(out.out_flags & PF_OutFlag_SEND_UPDATE_PARAMS_UI, 0);
    EXPECT_EQ(out.global_data, nullptr);
    // The message buffer keeps the fill byte, which lets a message the plug-in wrote be told from
    // one it left alone.
    EXPECT_EQ(static_cast<uint8_t>(out.return_msg[0]), 0x5A);
}

TEST_F(ProbeTest, RawSendPassesExactlyTheRecordsGiven) {
    PF_InData in = host.in_data();
    PF_OutData out = Host::patterned_out_data();
    EXPECT_EQ(host.send_raw(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr), PF_Err_NONE);
    EXPECT_STREQ(out.return_msg, "probe about v1");
    PF_OutData untouched = Host::patterned_out_data();
    // Restores the pattern after the about text was written, so that the byte comparison below
    // covers only the unknown command.
    out = untouched;
    EXPECT_EQ(host.send_raw(99, &in, &out, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
}

TEST_F(ProbeTest, RefusedParamsAreSkippedAndReported) {
    host.refuse_param(probe::kFixed, PF_Err_OUT_OF_MEMORY);
    CommandResult r = host.params_setup();
    EXPECT_EQ(r.num_params(), 12);
    // 3 is the position of the refused call counted from 0, the same entry read from
    // add_param_calls below, and 4 is the numeric value of the out-of-memory error.
    EXPECT_EQ(r.message(), "refused 3 err 4;");
    EXPECT_EQ(host.params().size(), 12u);
    EXPECT_THROW(host.resolve(ParamRef::id(probe::kFixed)), ParamError);
    // The refused parameter would have been index 4 and the angle 5.
    EXPECT_EQ(host.resolve(ParamRef::id(probe::kAngle)), 4);  // the next one moved up
    // The log keeps refused calls too, so this twelve is eleven accepted calls plus one refused.
    // The twelve in params() is the eleven accepted plus the input.
    ASSERT_EQ(host.add_param_calls().size(), 12u);
    EXPECT_EQ(host.add_param_calls()[3].result, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.add_param_calls()[3].requested_index, -1);
}

TEST(Lifecycle, AddParamRefusesBadInputDirectly) {
    Host host;
    PF_InData& in = host.in_data();
    PF_ParamDef def{};
    def.param_type = 99;
    EXPECT_EQ(in.inter.add_param(in.effect_ref, -1, &def), PF_Err_UNRECOGNIZED_PARAM_TYPE);
    def.param_type = PF_Param_SLIDER;
    // Only the input exists so far, so the next free index is 1 and asking for 5 would leave a
    // gap.
    EXPECT_EQ(in.inter.add_param(in.effect_ref, 5, &def), PF_Err_INVALID_INDEX);
    EXPECT_EQ(in.inter.add_param(in.effect_ref, -1, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(in.inter.add_param(in.effect_ref, 1, &def), PF_Err_NONE);  // the next index appends too
    EXPECT_EQ(host.params().size(), 2u);
    // in is a reference to the host's own record, so the count is current without fetching it
    // again. The three refused calls added nothing to it.
    EXPECT_EQ(in.num_params, 2);
}

TEST_F(ProbeTest, UpdateParamsUiGreysThePointWhileItsSwitchIsOff) {
    // The extra bit checks that the plug-in changes only the disabled bit and hands the other
    // flags back as it found them, both when greying and when enabling.
    inst.set_ui_flags(ParamRef::id(probe::kPoint), 0x4);  // another bit the host shows
    inst.set(ParamRef::id(probe::kSwitch), 0.0);
    ASSERT_EQ(host.update_params_ui(inst).err, PF_Err_NONE);
    inst.set(ParamRef::id(probe::kSwitch), 1.0);
    ASSERT_EQ(host.update_params_ui(inst).err, PF_Err_NONE);
    ASSERT_EQ(host.ui_updates().size(), 2u);
    EXPECT_EQ(host.ui_updates()[0].index, 11);
    EXPECT_EQ(host.ui_updates()[0].ui_flags, PF_PUI_DISABLED | 0x4);
    EXPECT_EQ(host.ui_updates()[1].ui_flags, 0x4);
    EXPECT_EQ(host.counters().acquired(kPFParamUtilsSuite), 2);
    // Each refresh has to release the suite it acquired, so the two counts must match.
    EXPECT_EQ(host.counters().released(kPFParamUtilsSuite), 2);
}

TEST_F(ProbeTest, WithoutTheBasicSuiteThePluginReportsItsMessage) {
    host.withhold_basic_suite();
    CommandResult r = host.update_params_ui(inst);
    EXPECT_EQ(r.in.pica_basicP, nullptr);
    // The probe reports the missing suite as an error as well as a message, and it sends no
    // update.
    EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(r.shows_message());
    EXPECT_EQ(r.message(), "could not acquire kPFParamUtilsSuite");
    EXPECT_TRUE(host.ui_updates().empty());
}

TEST_F(ProbeTest, WithheldHandleEntriesReachThePluginAsNull) {
    host.withhold_handle_entry(HandleEntry::new_handle);
    Instance& other = host.add_instance();
    CommandResult r = host.sequence_setup(other);
    // r.in holds the record the command was sent with, so this confirms that the plug-in itself
    // was given the null entry.
    EXPECT_EQ(r.in.utils->host_new_handle, nullptr);
    EXPECT_EQ(other.sequence_data(), nullptr);  // the probe has no fallback
}

TEST_F(ProbeTest, RemovingAnInstanceSetsItDownAndItsNumberIsNeverReused) {
    Instance& a = host.add_instance();
    host.sequence_setup(a);
    a.set(ParamRef::id(probe::kMode), double(probe::kLeak));
    host.render(a);
    EXPECT_EQ(a.live_handles(), 2);  // its record and the leaked block
    int live = host.live_handles();

    host.remove_instance(a);
    EXPECT_EQ(host.live_handles(), live - 1) << "the record goes with the set-down";
    Instance& c = host.add_instance();
    host.sequence_setup(c);
    EXPECT_EQ(c.live_handles(), 1) << "a new instance inherits nothing of a removed one";
    EXPECT_EQ(host.render(inst).command.err, PF_Err_NONE);

    Host other(PROBE_PLUGIN_PATH);
    EXPECT_THROW(other.remove_instance(c), HostError);
    host.offer_console_suite([&](const std::string&, const std::string&) {
        EXPECT_THROW(host.remove_instance(c), HostError) << "its command is running";
    });
    c.set(ParamRef::id(probe::kMode), double(probe::kConsole));
    EXPECT_EQ(host.render(c).command.message(), "console=1");
    host.remove_instance(c);
}
