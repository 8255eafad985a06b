// Parameter accessors, render factors, numeric helpers and the host queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "varnu_ae_params.h"
#include "varnu_host/host.h"

namespace {

using varnu::host::Host;

struct OneParam {
    PF_ParamDef def{};
    PF_ParamDef* list[1] = {&def};
};

TEST(Accessors, ReadTheValueAtTheStartOfTheKindPart) {
    OneParam p;
    p.def.u.sd.value = -7;
    EXPECT_EQ(getParamInt(p.list, 0), -7);
    EXPECT_EQ(getParam(p.list, 0), &p.def);
    p.def.u.fs_d.value = 0.1;
    EXPECT_EQ(getParamFloat(p.list, 0), 0.1);
    p.def.u.cd.value = {255, 1, 2, 3};
    EXPECT_EQ(getParamColor(p.list, 0), 0x030201FFu);
}

struct AngleCase {
    double degrees;
    double unit_phase;
};

void PrintTo(const AngleCase& c, std::ostream* os) { *os << c.degrees << " degrees"; }

class AngleAccessors : public ::testing::TestWithParam<AngleCase> {};

TEST_P(AngleAccessors, DegreesRadiansAndTurns) {
    OneParam p;
    p.def.u.ad.value = PF_Fixed(GetParam().degrees * 65536);
    EXPECT_DOUBLE_EQ(getParamAngle(p.list, 0), GetParam().degrees);
    EXPECT_DOUBLE_EQ(getParamAngleRadians(p.list, 0), GetParam().degrees / 57.29577951);
    EXPECT_DOUBLE_EQ(getParamAngleUnitPhase(p.list, 0), GetParam().unit_phase);
}

INSTANTIATE_TEST_SUITE_P(Values, AngleAccessors,
                         ::testing::Values(AngleCase{90, 0.25}, AngleCase{-90, 0.75},
                                           AngleCase{360, 0.0}, AngleCase{450, 0.25},
                                           AngleCase{180, 0.5}));

TEST(Accessors, RadiansUseTheProgramsConstantNotPi) {
    OneParam p;
    p.def.u.ad.value = 180 * 65536;
    EXPECT_NEAR(getParamAngleRadians(p.list, 0), 3.1415926537588, 1e-12);
    EXPECT_NE(getParamAngleRadians(p.list, 0), M_PI);
}

TEST(Accessors, PointsPassThroughSinglePrecision) {
    OneParam p;
    p.def.u.td.x_value = 300 * 65536 + 1;
    p.def.u.td.y_value = 100 * 65536 + 1;
    EXPECT_EQ(getParamPointX(p.list, 0), 300.0);
    EXPECT_EQ(getParamPointY(p.list, 0), 100.0000152587890625);
    p.def.u.td.x_value = -5 * 65536 - 32768;
    EXPECT_EQ(getParamPointX(p.list, 0), -5.5);
}

TEST(RenderFactors, FoldThePixelAspectRatioIntoTheHorizontalFactorOnly) {
    PF_InData in{};
    in.downsample_x = {1, 2};
    in.downsample_y = {1, 4};
    in.pixel_aspect_ratio = {9, 10};
    EXPECT_DOUBLE_EQ(getDownsampleX(&in), 10.0 / 9.0 * 0.5);
    EXPECT_DOUBLE_EQ(getDownsampleY(&in), 0.25);
    EXPECT_DOUBLE_EQ(getDownsample(&in), 0.375);
    EXPECT_DOUBLE_EQ(getPixelAspectRatio(&in), 0.9);
    in.downsample_x = {-1, 0xFFFFFFFFu};  // unsigned denominator, signed numerator
    EXPECT_LT(getDownsampleX(&in), 0.0);
}

TEST(NumericFunctions, InterpolateAndMapRanges) {
    EXPECT_DOUBLE_EQ(kel_interpolate(2, 6, 0.25), 3.0);
    EXPECT_DOUBLE_EQ(kel_interpolate(2, 6, 1.5), 8.0);
    EXPECT_FLOAT_EQ(mapRange(5, 0, 10, 100, 200), 150.0f);
    EXPECT_FLOAT_EQ(mapRange(-5, 0, 10, 100, 200), 50.0f);
    float degenerate = mapRange(3, 1, 1, 0, 1);
    EXPECT_TRUE(std::isinf(degenerate) || std::isnan(degenerate));
    EXPECT_FLOAT_EQ(mapRangePin(15, 0, 10, 100, 200), 200.0f);
    EXPECT_FLOAT_EQ(mapRangePin(-15, 0, 10, 100, 200), 100.0f);
    EXPECT_FLOAT_EQ(mapRangePin(2.5f, 0, 10, 100, 200), 125.0f);
}

TEST(NumericFunctions, PinRange) {
    EXPECT_EQ(pinRange(-1, 0, 1), 0.0f);
    EXPECT_EQ(pinRange(2, 0, 1), 1.0f);
    EXPECT_EQ(pinRange(0.5f, 0, 1), 0.5f);
    // lo above hi: below lo gives lo, anything else hi.
    EXPECT_EQ(pinRange(1, 5, 2), 5.0f);
    EXPECT_EQ(pinRange(3, 5, 2), 5.0f);
    EXPECT_EQ(pinRange(7, 5, 2), 2.0f);
    EXPECT_TRUE(std::isnan(pinRange(std::nanf(""), 0, 1)));
}

TEST(NumericFunctions, PixelFloatTo8TruncatesAndHoldsToTheByteRange) {
    PF_PixelFloat in{254.9f, 0.99f, 300.0f, -4.0f};
    PF_Pixel out{};
    pixelFloatTo8(&in, &out);
    EXPECT_EQ(out.alpha, 254);
    EXPECT_EQ(out.red, 0);
    EXPECT_EQ(out.green, 255);
    EXPECT_EQ(out.blue, 0);
    in = {std::nanf(""), std::numeric_limits<float>::infinity(), 128.5f, 255.0f};
    pixelFloatTo8(&in, &out);
    EXPECT_EQ(out.alpha, 0);
    EXPECT_EQ(out.red, 255);
    EXPECT_EQ(out.green, 128);
    EXPECT_EQ(out.blue, 255);
}

// The host with its checkout wrapped so that the asked time is recorded.
class HostQueries : public ::testing::Test {
protected:
    void SetUp() override {
        in_ = host_.in_data();
        forward_ = in_.inter.checkout_param;
        in_.inter.checkout_param = &recordingCheckout;
        current_ = this;
    }
    static PF_Err recordingCheckout(PF_ProgPtr ref, PF_ParamIndex index, int32_t time,
                                    int32_t step, uint32_t scale, PF_ParamDef* def) {
        current_->asked_times.push_back(time);
        current_->asked_indices.push_back(index);
        return current_->forward_(ref, index, time, step, scale, def);
    }

    Host host_;
    PF_InData in_{};
    decltype(PF_InteractCallbacks::checkout_param) forward_ = nullptr;
    std::vector<int32_t> asked_times;
    std::vector<int32_t> asked_indices;
    static inline HostQueries* current_ = nullptr;
};

TEST_F(HostQueries, ParamAtTimeAsksForTruncatedTimeAndChecksBackIn) {
    PF_ParamDef def;
    memset(&def, 0x33, sizeof def);
    in_.time_scale = 30;
    ASSERT_EQ(get_param_at_time(&in_, 0, 1.5, &def), PF_Err_NONE);
    ASSERT_EQ(get_param_at_time(&in_, 0, -0.01, &def), PF_Err_NONE);
    ASSERT_EQ(get_param_at_time(&in_, 0, std::nan(""), &def), PF_Err_NONE);
    EXPECT_EQ(asked_times, (std::vector<int32_t>{45, 0, 0}));
    EXPECT_EQ(def.param_type, PF_Param_LAYER);
    EXPECT_EQ(def.u.ld.ld.width, host_.default_instance().input().width());
    EXPECT_EQ(host_.outstanding_checkouts(), 0);
    EXPECT_EQ(host_.counters().checkins, 3);
}

TEST_F(HostQueries, FailedCheckoutIsReturnedWithoutTouchingTheDefinition) {
    host_.fail_checkout(0, PF_Err_INVALID_INDEX);
    PF_ParamDef def;
    memset(&def, 0x33, sizeof def);
    EXPECT_EQ(get_param_at_time(&in_, 0, 1.0, &def), PF_Err_INVALID_INDEX);
    EXPECT_EQ(def.param_type, 0x33333333);
    PF_LRect rect{1, 2, 3, 4};
    EXPECT_EQ(r_get_param_layer_rect(&in_, 0, &rect), PF_Err_INVALID_INDEX);
    EXPECT_EQ(rect.right, 3);
    EXPECT_EQ(host_.counters().checkins + host_.counters().checkin_unknown, 0);
}

TEST_F(HostQueries, LayerRectFallsBackToTheInputWhenNoLayerIsChosen) {
    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    layer.uu.id = 41;
    layer.u.ld.dephault = -1;
    ASSERT_EQ(in_.inter.add_param(in_.effect_ref, -1, &layer), PF_Err_NONE);
    host_.default_instance().set_input(varnu::host::World(37, 21));

    PF_LRect rect{9, 9, 9, 9};
    ASSERT_EQ(r_get_param_layer_rect(&in_, 1, &rect), PF_Err_NONE);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 37);
    EXPECT_EQ(rect.bottom, 21);
    EXPECT_EQ(asked_indices, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(asked_times, (std::vector<int32_t>{0, 0}));

    host_.default_instance().set_layer(varnu::host::ParamRef::id(41), varnu::host::World(5, 6));
    ASSERT_EQ(r_get_param_layer_rect(&in_, 1, &rect), PF_Err_NONE);
    EXPECT_EQ(rect.right, 5);
    EXPECT_EQ(rect.bottom, 6);
    EXPECT_EQ(host_.outstanding_checkouts(), 0);
}

TEST_F(HostQueries, LayerInPointConvertsThroughTheInterfaceSuite) {
    PF_OutData out = Host::patterned_out_data();
    host_.default_instance().set_layer_start({45, 30});
    EXPECT_DOUBLE_EQ(getLayerInPoint(&in_, &out), 1.5);
    EXPECT_EQ(host_.counters().released("AEGP PF Interface Suite"), 1);

    host_.withhold_suite("AEGP PF Interface Suite");
    EXPECT_EQ(getLayerInPoint(&in_, &out), 0.0);
    EXPECT_STREQ(out.return_msg, "could not acquire kAEGPPFInterfaceSuite");
    EXPECT_TRUE(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
}

}  // namespace
