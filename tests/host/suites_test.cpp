// The basic suite and the named suites: direct acquisition, failure
// switches, path serving, time conversion, parameter UI and the console.
#include <gtest/gtest.h>

#include "probe_fixture.h"

using namespace varnu::host;

namespace {

// The suite pointer is returned even when the call fails, and the error goes to err only if the
// caller wants it. Nothing is released here, so a test that checks the balance of acquisitions has
// to call ReleaseSuite itself.
const void* acquire(Host& host, const char* name, int32_t version, PF_Err* err = nullptr) {
    const void* suite = &host;  // anything but null, to see the host null it
    PF_Err e = host.in_data().pica_basicP->AcquireSuite(name, version, &suite);
    if (err != nullptr) *err = e;
    return suite;
}

}  // namespace

// The counters are looked up by name alone, without the version. Each name therefore appears once
// in the table, and a second version of a listed suite would break the counts of exactly 1.
TEST(Suites, EveryNamedSuiteIsServedAndCountedByName) {
    Host host;
    struct Case {
        const char* name;
        int32_t version;
    } cases[] = {
        {kPFParamUtilsSuite, 2}, {kPFIterate8Suite, 1}, {kAEGPStreamSuite, 9},
        {kPFPathQuerySuite, 1},  {kPFPathDataSuite, 1}, {kAEGPPFInterfaceSuite, 1},
    };
    for (const Case& c : cases) {
        PF_Err err = -1;
        const void* suite = acquire(host, c.name, c.version, &err);
        EXPECT_NE(suite, nullptr) << c.name;
        EXPECT_EQ(err, PF_Err_NONE) << c.name;
        host.in_data().pica_basicP->ReleaseSuite(c.name, c.version);
        EXPECT_EQ(host.counters().acquired(c.name), 1) << c.name;
        EXPECT_EQ(host.counters().released(c.name), 1) << c.name;
    }
    // The held-only suites are real tables.
    auto* iterate = static_cast<const PF_Iterate8Suite1*>(acquire(host, kPFIterate8Suite, 1));
    // This second acquisition comes after the loop because it would otherwise spoil the count
    // checked there for the same name.
    for (void* slot : iterate->reserved) EXPECT_NE(slot, nullptr);
}

// A refusal has two visible parts, a null suite pointer and a nonzero error, and it must not count
// as an acquisition.
TEST(Suites, UnknownWithheldAndWrongVersionGiveANullPointer) {
    Host host;
    host.withhold_suite(kPFPathDataSuite);
    PF_Err err = PF_Err_NONE;
    EXPECT_EQ(acquire(host, "No Such Suite", 1, &err), nullptr);
    EXPECT_NE(err, PF_Err_NONE);
    EXPECT_EQ(acquire(host, kPFPathDataSuite, 1), nullptr);
    // The version has to match exactly: this name is served at 9, so asking for 8 is refused
    // although the suite exists.
    EXPECT_EQ(acquire(host, kAEGPStreamSuite, 8), nullptr);
    EXPECT_EQ(acquire(host, kVarnuConsoleSuite, 1), nullptr);  // not offered by default
    // These counts are read before the switch is lifted, since the acquisition after that
    // succeeds.
    EXPECT_EQ(host.counters().suites_refused.at(kPFPathDataSuite), 1);
    EXPECT_EQ(host.counters().acquired(kPFPathDataSuite), 0);
    host.withhold_suite(kPFPathDataSuite, false);
    EXPECT_NE(acquire(host, kPFPathDataSuite, 1), nullptr);
    // With both the name and the output pointer null, the host has to answer with an error without
    // writing through the pointer.
    EXPECT_EQ(host.in_data().pica_basicP->AcquireSuite(nullptr, 1, nullptr), PF_Err_BAD_CALLBACK_PARAM);
}

// Withholding shows up as null pointers in the structures a plugin reads, not as calls that return
// errors. The structures are fetched again after each switch.
TEST(Suites, WithholdingSwitchesClearTheEntries) {
    Host host;
    host.withhold_basic_suite();
    EXPECT_EQ(host.in_data().pica_basicP, nullptr);
    host.withhold_handle_entry(HandleEntry::new_handle);
    host.withhold_handle_entry(HandleEntry::dispose_handle);
    EXPECT_EQ(host.utils()->host_new_handle, nullptr);
    EXPECT_EQ(host.utils()->host_dispose_handle, nullptr);
    // An entry that was not named keeps its function, so one handle call can be missing while its
    // neighbours work.
    EXPECT_NE(host.utils()->host_lock_handle, nullptr);
    // One call undoes the basic suite switch and the handle switches together.
    host.clear_failures();
    EXPECT_NE(host.in_data().pica_basicP, nullptr);
    EXPECT_NE(host.utils()->host_new_handle, nullptr);
}

TEST(Suites, ParamUiUpdatesAreRecordedWithTheirFlags) {
    Host host;
    // Zeroed first, so that the fields not set below have known values when the host copies the
    // definition.
    PF_ParamDef def{};
    def.param_type = PF_Param_POINT;
    def.uu.id = 83;
    // Index -1 appends. The parameter becomes index 1, because index 0 is the input layer, and the
    // calls below depend on that.
    ASSERT_EQ(host.in_data().inter.add_param(host.in_data().effect_ref, -1, &def), PF_Err_NONE);
    auto* suite = static_cast<const PF_ParamUtilsSuite2*>(acquire(host, kPFParamUtilsSuite, 2));
    def.ui_flags = PF_PUI_DISABLED | 0x4;
    def.u.td.x_value = 12345;
    EXPECT_EQ(suite->PF_UpdateParamUI(host.in_data().effect_ref, 1, &def), PF_Err_NONE);
    // Only index 1 has been added, so 9 is out of range. Neither this call nor the one with a null
    // definition may leave a record, which is why exactly one update is expected below.
    EXPECT_EQ(suite->PF_UpdateParamUI(host.in_data().effect_ref, 9, &def), PF_Err_INVALID_INDEX);
    EXPECT_EQ(suite->PF_UpdateParamUI(host.in_data().effect_ref, 1, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    ASSERT_EQ(host.ui_updates().size(), 1u);
    EXPECT_EQ(host.ui_updates()[0].index, 1);
    EXPECT_EQ(host.ui_updates()[0].ui_flags, PF_PUI_DISABLED | 0x4);
    // The record keeps the whole definition as passed, not just the index and flags.
    EXPECT_EQ(host.ui_updates()[0].def.u.td.x_value, 12345);
    // The host now shows those flags, and hands them out with the definition.
    EXPECT_EQ(host.default_instance().ui_flags(1), PF_PUI_DISABLED | 0x4);
}

// The sum is layer start plus effect time. The first conversion is compared as a ratio because the
// host picks the scale, the second by its value at the requested scale.
TEST(Suites, CompTimeAddsTheLayerStart) {
    Host host;
    host.default_instance().set_layer_start({45, 30});  // 1.5 s
    auto* suite = static_cast<const AEGP_PFInterfaceSuite1*>(acquire(host, kAEGPPFInterfaceSuite, 1));
    PF_Time t{};
    ASSERT_EQ(suite->AEGP_ConvertEffectToCompTime(host.in_data().effect_ref, 0, 1, &t), PF_Err_NONE);
    // 1.5 s does not fit time scale 1: the answer comes at a finer scale.
    EXPECT_EQ(double(t.value) / t.scale, 1.5);
    // 10/30 s plus the start of 45/30 s is 55/30 s, which fits the requested scale exactly.
    ASSERT_EQ(suite->AEGP_ConvertEffectToCompTime(host.in_data().effect_ref, 10, 30, &t), PF_Err_NONE);
    EXPECT_EQ(t.value, 55);
    // A scale of zero gives no valid time, so it is refused as a bad argument.
    EXPECT_EQ(suite->AEGP_ConvertEffectToCompTime(host.in_data().effect_ref, 0, 0, &t), PF_Err_BAD_CALLBACK_PARAM);
}

// A negative start moves times back: 60/30 s is 2 s, and adding -2 s gives 0/30. The other entry,
// -2/1, equals the layer start itself.
TEST_F(ProbeTest, CompTimeThroughThePlugin) {
    inst.set_layer_start({-2, 1});
    RenderSettings s;
    s.current_time = 60;
    s.time_scale = 30;
    EXPECT_NE(run(probe::kCompTime, s).find("comp=0:-2/1;now=0:0/30;"), std::string::npos) << report;
    // Without the suite the probe still completes its render and says so in the report.
    host.withhold_suite(kAEGPPFInterfaceSuite);
    EXPECT_NE(run(probe::kCompTime).find("no interface suite"), std::string::npos) << report;
}

namespace {

// The last four values are the in and out tangent points, as positions and not offsets. Different
// steps in x and y make swapped fields visible: vertex(10, 20) gives 10,20,9,18,11,22.
PF_PathVertex vertex(double x, double y) { return {x, y, x - 1, y - 2, x + 1, y + 2}; }

}  // namespace

// Three vertices joined in a closed path make three segments, so indices 0 to 3 are valid and 3
// repeats vertex 0. The next index and a negative one both give an invalid index error.
TEST_F(ProbeTest, ClosedPathGivesVertexZeroAgainAtIndexN) {
    inst.set_mask(5, {{vertex(10, 20), vertex(30, 40), vertex(50, 60)}, true});
    inst.set_path(ParamRef::id(probe::kPath), 5);
    std::string r = run(probe::kPaths);
    EXPECT_NE(r.find("open=0 segments=3;"), std::string::npos) << r;
    EXPECT_NE(r.find("v0=0:10,20,9,18,11,22;"), std::string::npos) << r;
    EXPECT_NE(r.find("v2=0:50,60,49,58,51,62;"), std::string::npos) << r;
    EXPECT_NE(r.find("v3=0:10,20,9,18,11,22;"), std::string::npos) << r;
    EXPECT_NE(r.find("past=" + std::to_string(PF_Err_INVALID_INDEX)), std::string::npos) << r;
    EXPECT_NE(r.find("negative=" + std::to_string(PF_Err_INVALID_INDEX)), std::string::npos) << r;
    EXPECT_NE(r.find("checkin=0;"), std::string::npos) << r;
    // The counters cover a single run, which must check the path out once and back in once, even
    // though two of its vertex queries fail.
    EXPECT_EQ(host.counters().path_checkouts, 1);
    EXPECT_EQ(host.counters().path_checkins, 1);
    EXPECT_EQ(host.outstanding_path_checkouts(), 0);
    EXPECT_EQ(host.counters().acquired(kPFPathQuerySuite), host.counters().released(kPFPathQuerySuite));
}

// A closed path has as many segments as vertices and an open one has one fewer. An empty path
// reports -1, which keeps it apart from the single open vertex with 0 segments. The vertices
// reported run from 0 to the segment count, and the expected text ends at "past=" to show that
// none follows.
TEST_F(ProbeTest, OpenEmptyAndSingleVertexPaths) {
    struct Case {
        Mask mask;
        const char* expected;
    } cases[] = {
        {{{vertex(1, 2), vertex(3, 4)}, false}, "open=1 segments=1;v0=0:1,2,0,0,2,4;v1=0:3,4,2,2,4,6;past="},
        {{{}, true}, "open=0 segments=-1;"},
        {{{vertex(7, 8)}, false}, "open=1 segments=0;v0=0:7,8,6,6,8,10;past=513"},
        {{{vertex(7, 8)}, true}, "open=0 segments=1;v0=0:7,8,6,6,8,10;v1=0:7,8,6,6,8,10;past=513"},
    };
    // Mask 9 is replaced on each pass, so every render sees just the vertices of its own case.
    for (const Case& c : cases) {
        inst.set_mask(9, c.mask);
        inst.set_path(ParamRef::id(probe::kPath), 9);
        std::string r = run(probe::kPaths);
        EXPECT_NE(r.find(c.expected), std::string::npos) << r;
    }
}

// The two axes use different factors, so mixing them up would show: 10 * 1/2 and 20 * 1/4 both
// give 5, and the tangent point (9, 18) becomes (4.5, 4.5).
TEST_F(ProbeTest, PathsAreScaledByTheDownsampleAndUnknownIdsFail) {
    inst.set_mask(5, {{vertex(10, 20)}, false});
    inst.set_path(ParamRef::id(probe::kPath), 5);
    RenderSettings half;
    half.downsample_x = {1, 2};
    half.downsample_y = {1, 4};
    EXPECT_NE(run(probe::kPaths, half).find("v0=0:5,5,4.5,4.5,5.5,5.5;"), std::string::npos) << report;
    inst.set_path(ParamRef::id(probe::kPath), 77);
    std::string r = run(probe::kPaths);
    EXPECT_NE(r.find("checkout=" + std::to_string(PF_Err_BAD_CALLBACK_PARAM)), std::string::npos) << r;
    // After the failed checkout the probe must not go on to query the path, so no "open=" entry
    // appears.
    EXPECT_EQ(r.find("open="), std::string::npos) << r;
}

TEST_F(ProbeTest, ConsoleSuiteOnlyWhenOffered) {
    std::string out, err;
    // The callback writes into the two local strings by reference, so they have to exist for as
    // long as a render may call it.
    host.offer_console_suite([&](const std::string& o, const std::string& e) { out = o, err = e; });
    inst.set(ParamRef::id(probe::kMode), double(probe::kConsole));
    RenderResult r = host.render(inst);
    EXPECT_EQ(r.command.message(), "console=1");
    EXPECT_EQ(out, "hello out");
    EXPECT_EQ(err, "hello err");
    // Offering null withdraws the suite again. The mode is still set on the instance, so the
    // second render takes the same route and finds no console.
    host.offer_console_suite(nullptr);
    EXPECT_EQ(host.render(inst).command.message(), "console=0");
}
