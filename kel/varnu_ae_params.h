// Parameter values in the program's units, the render's downsample and
// pixel-aspect factors, a few interpolation and range functions, and host
// queries for a parameter or a time outside the current render.
//
// Accessors take an array of parameter definitions and a position in it;
// the framework passes an instance's params_by_id with a parameter id. The
// caller passes a parameter of the matching kind: nothing is checked.
#ifndef VARNU_AE_PARAMS_H
#define VARNU_AE_PARAMS_H

#include <stdint.h>

#include "pf_interface.h"

// ---- Accessors ----

PF_ParamDef* getParam(PF_ParamDef** params, int i);
// Checkbox, popup, integer slider: the 32-bit value.
int32_t getParamInt(PF_ParamDef** params, int i);
// Float slider: the stored double.
double getParamFloat(PF_ParamDef** params, int i);
// Angle in degrees.
double getParamAngle(PF_ParamDef** params, int i);
// Angle in radians, degrees divided by 57.29577951.
double getParamAngleRadians(PF_ParamDef** params, int i);
// Angle in turns, folded into [0, 1).
double getParamAngleUnitPhase(PF_ParamDef** params, int i);
// Point coordinates in pixels: the 16.16 value rounded to single precision,
// then divided by 65536.
double getParamPointX(PF_ParamDef** params, int i);
double getParamPointY(PF_ParamDef** params, int i);
// Colour as alpha + red << 8 + green << 16 + blue << 24.
uint32_t getParamColor(PF_ParamDef** params, int i);

// ---- Render factors ----

// Horizontal downsample divided by the pixel aspect ratio.
double getDownsampleX(const PF_InData* in_data);
double getDownsampleY(const PF_InData* in_data);
// Mean of the two downsample factors.
double getDownsample(const PF_InData* in_data);
double getPixelAspectRatio(const PF_InData* in_data);

// ---- Numeric functions ----

double kel_interpolate(double a, double b, double t);
float mapRange(float x, float inLo, float inHi, float outLo, float outHi);
float pinRange(float x, float lo, float hi);
float mapRangePin(float x, float inLo, float inHi, float outLo, float outHi);
// Each channel truncated toward zero, and held to 0 to 255 (NaN gives 0).
void pixelFloatTo8(const PF_PixelFloat* in, PF_Pixel* out);

// ---- Host queries ----

// Reads host index `index` at a time in seconds into def (all 176 bytes).
PF_Err get_param_at_time(PF_InData* in_data, int index, double seconds, PF_ParamDef* def);
// The size of the layer chosen in layer parameter `index`, or of the input
// layer when none is chosen, as a rectangle from (0, 0).
PF_Err r_get_param_layer_rect(PF_InData* in_data, int index, PF_LRect* rect);
// The composition time, in seconds, at which the layer's own time 0 falls;
// 0.0 when the host cannot say.
double getLayerInPoint(PF_InData* in_data, PF_OutData* out_data);

#endif  // VARNU_AE_PARAMS_H
