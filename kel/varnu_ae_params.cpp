// Parameter accessors, render factors, numeric helpers and host queries.
#include "varnu_ae_params.h"

#include <math.h>
#include <string.h>

#include "pf_suites.h"
#include "varnu_ae_effect_framework.h"
#include "varnu_conversions.h"

// Turns the host's parameter records and rational scales into plain numbers, and asks the host for
// values that the caller's array does not hold. Accessors read one union member directly without
// looking at param_type; the angle ones build on the degree reading. The host queries check out
// into a zeroed local record and take what they need before checking it in, because the record
// belongs to the checkout only until then. No state is kept between calls.
static const double kFixedOne = 65536.0;
static const double kDegreesPerRadian = 57.29577951;

// ---- Accessors ----

PF_ParamDef* getParam(PF_ParamDef** params, int i) { return params[i]; }

int32_t getParamInt(PF_ParamDef** params, int i) { return params[i]->u.sd.value; }

double getParamFloat(PF_ParamDef** params, int i) { return params[i]->u.fs_d.value; }

double getParamAngle(PF_ParamDef** params, int i) { return params[i]->u.ad.value / kFixedOne; }

double getParamAngleRadians(PF_ParamDef** params, int i) {
    return getParamAngle(params, i) / kDegreesPerRadian;
}

double getParamAngleUnitPhase(PF_ParamDef** params, int i) {
    // Subtracting the floor, not the truncated value, brings negative angles into range too: -90
    // degrees is -0.25 turns, and -0.25 - (-1) gives 0.75; 450 degrees gives 0.25.
    double turns = getParamAngle(params, i) / 360.0;
    return turns - floor(turns);
}

double getParamPointX(PF_ParamDef** params, int i) {
    // A float carries 24 significant bits, so from 256 pixels up the lowest fraction bits can be
    // lost: 16777217 (256 + 1/65536) rounds to 16777216 and reads as exactly 256.0.
    return (double)(float)params[i]->u.td.x_value / kFixedOne;
}

double getParamPointY(PF_ParamDef** params, int i) {
    return (double)(float)params[i]->u.td.y_value / kFixedOne;
}

uint32_t getParamColor(PF_ParamDef** params, int i) {
    const PF_Pixel* c = &params[i]->u.cd.value;
    // Each byte is widened to unsigned before shifting; otherwise it would promote to int, and a
    // blue of 128 or more shifted by 24 would reach the sign bit.
    return (uint32_t)c->alpha | ((uint32_t)c->red << 8) | ((uint32_t)c->green << 16) |
           ((uint32_t)c->blue << 24);
}

// ---- Render factors ----

static double ratio(PF_RationalScale r) { return (double)r.num / (double)r.den; }

double getDownsampleX(const PF_InData* in_data) {
    const PF_RationalScale par = in_data->pixel_aspect_ratio;
    // The aspect ratio is inverted here, den over num: an aspect of 2/1 at half resolution gives
    // 0.5 * 0.5 = 0.25.
    return ((double)par.den / (double)par.num) * ratio(in_data->downsample_x);
}

double getDownsampleY(const PF_InData* in_data) { return ratio(in_data->downsample_y); }

double getDownsample(const PF_InData* in_data) {
    return (ratio(in_data->downsample_x) + ratio(in_data->downsample_y)) * 0.5;
}

double getPixelAspectRatio(const PF_InData* in_data) { return ratio(in_data->pixel_aspect_ratio); }

// ---- Numeric functions ----

double kel_interpolate(double a, double b, double t) { return a * (1.0 - t) + b * t; }

float mapRange(float x, float inLo, float inHi, float outLo, float outHi) {
    // Not clamped: x outside the input range extrapolates, so mapping 15 from 0..10 to 100..200
    // gives 250. inLo and inHi must differ, as their difference is the divisor.
    return (x - inLo) * (outHi - outLo) / (inHi - inLo) + outLo;
}

float pinRange(float x, float lo, float hi) {
    // NaN fails both comparisons and is returned as it came.
    if (x < lo) return lo;
    if (hi < x) return hi;
    return x;
}

float mapRangePin(float x, float inLo, float inHi, float outLo, float outHi) {
    float y = (outHi - outLo) * (x - inLo) / (inHi - inLo) + outLo;
    return pinRange(y, outLo, outHi);
}

// Truncated toward zero; out-of-range channels are held to 0 to 255.
void pixelFloatTo8(const PF_PixelFloat* in, PF_Pixel* out) {
    out->alpha = truncToByte(in->alpha);
    out->red = truncToByte(in->red);
    out->green = truncToByte(in->green);
    out->blue = truncToByte(in->blue);
}

// ---- Host queries ----

// seconds x time_scale truncated toward zero; NaN and values beyond 32 bits
// are held to what the host's time can carry.
static int32_t hostTime(double seconds, uint32_t time_scale) {
    return truncToInt32(seconds * (double)time_scale);
}

PF_Err get_param_at_time(PF_InData* in_data, int index, double seconds, PF_ParamDef* def) {
    PF_ParamDef local;
    memset(&local, 0, sizeof local);
    // Checking out into local leaves def untouched on failure. Once copied, def stays filled even
    // if the checkin then returns an error.
    PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, index,
                                               hostTime(seconds, in_data->time_scale),
                                               in_data->time_step, in_data->time_scale, &local);
    if (err) return err;
    memcpy(def, &local, sizeof local);
    return in_data->inter.checkin_param(in_data->effect_ref, &local);
}

PF_Err r_get_param_layer_rect(PF_InData* in_data, int index, PF_LRect* rect) {
    PF_ParamDef local;
    memset(&local, 0, sizeof local);
    // Time 0 is asked for whatever the current frame, so the scale of 30 has no effect on the
    // moment read.
    PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, index, 0, 0, 30, &local);
    if (err) return err;
    if (local.u.ld.ld.rowbytes == 0) {
        // No layer chosen: the effect's own layer stands in.
        in_data->inter.checkin_param(in_data->effect_ref, &local);
        // The record was already checked in, so it is cleared before it is reused for index 0, the
        // input layer.
        memset(&local, 0, sizeof local);
        err = in_data->inter.checkout_param(in_data->effect_ref, 0, 0, 0, 30, &local);
        if (err) return err;
    }
    rect->left = 0;
    rect->top = 0;
    rect->right = local.u.ld.ld.width;
    rect->bottom = local.u.ld.ld.height;
    in_data->inter.checkin_param(in_data->effect_ref, &local);
    return PF_Err_NONE;
}

double getLayerInPoint(PF_InData* in_data, PF_OutData* out_data) {
    const void* suite = nullptr;
    if (nr_ae_acquire_suite(in_data, out_data, kAEGPPFInterfaceSuite,
                            kAEGPPFInterfaceSuiteVersion1, "kAEGPPFInterfaceSuite", &suite))
        return 0.0;
    const AEGP_PFInterfaceSuite1* interface = (const AEGP_PFInterfaceSuite1*)suite;
    PF_Time comp_time = {0, 1};
    PF_Err err = interface->AEGP_ConvertEffectToCompTime(in_data->effect_ref, 0, 1, &comp_time);
    // Released before the error test, so a failed conversion also gives the suite back.
    nr_ae_release_suite(in_data, out_data, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1,
                        "kAEGPPFInterfaceSuite");
    // A zero scale would divide by zero; otherwise value 90 at scale 30 gives 3.0 seconds.
    if (err || comp_time.scale == 0) return 0.0;
    return (double)comp_time.value / (double)comp_time.scale;
}
