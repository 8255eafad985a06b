// Parameter registration, lookup, values over time and their units.
#include <gtest/gtest.h>

#include "probe_fixture.h"

using namespace varnu::host;

namespace {

// Runs f and hands back the text of the ParamError it throws, or an empty string when it throws
// none. The tests search that text for a non-empty phrase, so a missing error fails them.
std::string param_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const ParamError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST_F(ProbeTest, RegistrationIsRecordedInOrderWithTheInputFirst) {
    const auto& params = host.params();
    // The probe adds 12 parameters and the host puts the input layer before them at index 0, which
    // makes 13. The add_param_calls checked below are the probe's 12.
    ASSERT_EQ(params.size(), 13u);
    EXPECT_EQ(params[0].type(), PF_Param_LAYER);
    EXPECT_EQ(params[1].type(), PF_Param_GROUP_START);
    EXPECT_EQ(params[2].name(), "float");
    EXPECT_EQ(params[12].type(), PF_Param_GROUP_END);
    for (size_t i = 0; i < params.size(); ++i) EXPECT_EQ(params[i].index, int32_t(i));
    EXPECT_EQ(host.add_param_calls().size(), 12u);
    // Labels and choices are the host's own copies.
    const RegisteredParam& popup = host.param(ParamRef::id(probe::kPopup));
    EXPECT_EQ(popup.popup_choices, "a|b|c");
    EXPECT_STREQ(popup.def.u.pd.namesptr, "a|b|c");
    EXPECT_EQ(host.param(ParamRef::id(probe::kSwitch)).checkbox_label, "show");
    // A repeated set-up starts again from the input layer.
    ASSERT_EQ(host.params_setup().num_params(), 13);
    // Adding the 12 parameters to the old list would have given 25.
    EXPECT_EQ(host.params().size(), 13u);
}

TEST_F(ProbeTest, LookupByIndexIdAndNameWithClearErrors) {
    // Ids and indices are separate numberings: index 3 is the slider with id 2, and id 83 sits at
    // index 11. The popup happens to have 7 for both.
    EXPECT_EQ(host.resolve(ParamRef::index(3)), 3);
    EXPECT_EQ(host.resolve(ParamRef::id(probe::kPoint)), 11);
    EXPECT_EQ(host.resolve(ParamRef::named("popup")), 7);
    struct Case {
        ParamRef ref;
        const char* says;
    } cases[] = {
        {ParamRef::named("stdout"), "name \"stdout\" is ambiguous: id 82 (checkbox), id 83 (point)"},
        {ParamRef::named("nothing"), "no parameter with name \"nothing\""},
        {ParamRef::id(55), "no parameter with id 55"},
        {ParamRef::index(13), "no parameter at index 13"},
    };
    // Two parameters are registered as "stdout", so that name must be refused with both candidates
    // listed rather than resolve to the first. Index 13 is one past the last valid one.
    for (const Case& c : cases) {
        std::string message = param_error([&] { host.resolve(c.ref); });
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

TEST_F(ProbeTest, ValuesOfTheWrongKindOrRangeAreRefused) {
    // The limits come from the probe's registration. Those of the fixed slider are registered as
    // 16.16 numbers but compared and printed as plain ones, so 10.5 is refused against 10. The
    // popup's upper limit is its three choices, counted from 1.
    struct Case {
        ParamRef ref;
        Value value;
        const char* says;
    } cases[] = {
        {ParamRef::id(probe::kPoint), 3.0, "expects a point"},
        {ParamRef::id(probe::kColor), PointValue{1, 2}, "expects a colour"},
        {ParamRef::id(probe::kFloat), PF_Pixel{}, "expects a number"},
        {ParamRef::id(probe::kSwitch), 0.5, "expects a whole number"},
        {ParamRef::id(probe::kFloat), 11.0, "outside its range -10 to 10"},
        {ParamRef::id(probe::kMode), -1.0, "outside its range 0 to 20"},
        {ParamRef::id(probe::kPopup), 4.0, "outside its range 1 to 3"},
        {ParamRef::id(probe::kFixed), 10.5, "outside its range -10 to 10"},
        {ParamRef::id(probe::kLayer), 1.0, "takes no value (choose a layer with set_layer)"},
    };
    for (const Case& c : cases) {
        std::string message = param_error([&] { inst.set(c.ref, c.value); });
        EXPECT_NE(message.find(c.says), std::string::npos) << c.ref.describe() << ": " << message;
    }
    // The host stays usable and the value unchanged.
    EXPECT_EQ(std::get<double>(inst.value_at(ParamRef::id(probe::kFloat), 0)), 0.25);
}

TEST_F(ProbeTest, DefaultsComeFromRegistrationAndPointsFromPercentOfTheLayer) {
    // Point defaults are percentages, so the size of the input decides the result: 20% of 200 is
    // 40, and 40 * 65536 = 2621440. The fixed slider and the angle are 16.16 numbers too, as in
    // 1.5 * 65536 = 98304.
    inst.set_input(World(200, 100));
    std::string r = run(probe::kReportParams);
    // float 0.25, fixed 1.5, angle 90, popup 2, switch 1; point 20% x 30% of 200 x 100.
    EXPECT_NE(r.find("params float=0.250000 fixed=98304 angle=5898240 color=255,255,240,255 popup=2 path=0 "
                     "switch=1 point=2621440,1966080;"),
              std::string::npos)
        << r;
}

TEST_F(ProbeTest, KeyframesInterpolateNumbersPointsAndColoursAndHoldSwitches) {
    inst.set_keyframes(ParamRef::id(probe::kFloat), {{0.0, 0.0}, {1.0, 4.0}});
    inst.set_keyframes(ParamRef::id(probe::kPoint), {{0.0, PointValue{0, 0}}, {1.0, PointValue{100, 10}}});
    inst.set_keyframes(ParamRef::id(probe::kColor),
                       {{0.0, PF_Pixel{255, 0, 0, 0}}, {1.0, PF_Pixel{255, 200, 100, 0}}});
    inst.set_keyframes(ParamRef::id(probe::kSwitch), {{0.0, 0.0}, {1.0, 1.0}});
    inst.set_keyframes(ParamRef::id(probe::kPopup), {{0.0, 1.0}, {1.0, 3.0}});
    inst.set_keyframes(ParamRef::id(probe::kAngle), {{1.0, 90.0}, {0.0, -90.0}});  // given out of order
    // At 0.25 s the float is a quarter of the way from 0 to 4, so 1, and the angle is -90 + 0.25 *
    // 180 = -45, or -2949120 in 16.16. Popup and switch hold the value of the keyframe before, 1
    // and 0, at both times.
    RenderSettings quarter;
    quarter.current_time = 15;  // 0.25 s at 60 per second
    quarter.time_scale = 60;
    quarter.time_step = 15;     // the "later" checkout is at 0.5 s
    std::string r = run(probe::kCheckoutAtTimes, quarter);
    EXPECT_NE(r.find("now float=1.000000 fixed=98304 angle=-2949120 color=255,50,25,0 popup=1 path=0 switch=0 "
                     "point=1638400,163840;"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("later float=2.000000 fixed=98304 angle=0 color=255,100,50,0 popup=1 path=0 switch=0 "
                     "point=3276800,327680;"),
              std::string::npos)
        << r;
    // The probe checks out its 12 parameters twice, once for each time, and has to give back all
    // 24.
    EXPECT_EQ(host.counters().checkouts, host.counters().checkins);
    EXPECT_EQ(host.outstanding_checkouts(), 0);
    // Before the first and after the last keyframe the end values hold.
    EXPECT_EQ(std::get<double>(inst.value_at(ParamRef::id(probe::kFloat), -3)), 0.0);
    EXPECT_EQ(std::get<double>(inst.value_at(ParamRef::id(probe::kFloat), 9)), 4.0);
    EXPECT_EQ(std::get<double>(inst.value_at(ParamRef::id(probe::kSwitch), 0.999)), 0.0);
    EXPECT_EQ(std::get<double>(inst.value_at(ParamRef::id(probe::kSwitch), 1.0)), 1.0);
}

TEST_F(ProbeTest, PointsReachThePluginInDownsampledLayerPixels) {
    inst.set(ParamRef::id(probe::kPoint), PointValue{100, 50});
    RenderSettings half;
    half.downsample_x = {1, 2};
    half.downsample_y = {1, 3};
    // 50 / 3 * 65536 is 1092266.67, so the expected 1092267 also pins rounding to the nearest
    // value.
    std::string r = run(probe::kReportParams, half);
    // (100, 50) full-resolution pixels at 1/2 and 1/3: (50, 16.667) in 16.16.
    EXPECT_NE(r.find("point=3276800,1092267;"), std::string::npos) << r;
}

TEST_F(ProbeTest, SetByNameAndResetToDefault) {
    inst.set(ParamRef::named("float"), -2.5);
    EXPECT_EQ(std::get<double>(inst.value_at(ParamRef::id(probe::kFloat), 0)), -2.5);
    inst.reset(ParamRef::named("float"));
    EXPECT_EQ(std::get<double>(inst.value_at(ParamRef::id(probe::kFloat), 0)), 0.25);
}

TEST_F(ProbeTest, CheckoutFailureSwitchAndBadCheckouts) {
    // fail_checkout takes an index, hence the resolve. The probe prints the error as 4, skips the
    // composite and the check-in, and still returns PF_Err_NONE, which run requires.
    host.fail_checkout(host.resolve(ParamRef::id(probe::kLayer)), PF_Err_OUT_OF_MEMORY);
    std::string r = run(probe::kLayerOver);
    EXPECT_NE(r.find("checkout=4 "), std::string::npos) << r;
    EXPECT_EQ(host.counters().checkout_failures, 1);
    // A check-in of a def never checked out is flagged.
    PF_ParamDef stray{};
    EXPECT_EQ(host.in_data().inter.checkin_param(host.in_data().effect_ref, &stray), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.counters().checkin_unknown, 1);
}

TEST_F(ProbeTest, LeakedCheckoutsAndSuitesShowInTheCounters) {
    // This mode checks out the float slider and acquires the iterate suite without giving either
    // back, so both differences must be exactly 1.
    run(probe::kLeak);
    EXPECT_EQ(host.outstanding_checkouts(), 1);
    EXPECT_EQ(host.counters().checkouts - host.counters().checkins, 1);
    EXPECT_EQ(host.counters().acquired(kPFIterate8Suite) - host.counters().released(kPFIterate8Suite), 1);
}
