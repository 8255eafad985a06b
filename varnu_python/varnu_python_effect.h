// The script effect's description and the hooks it names, shared by the
// effect's entry (varnu_python_effect.cpp) and its bridge.
#ifndef VARNU_PYTHON_EFFECT_H
#define VARNU_PYTHON_EFFECT_H

#include "varnu_ae_effect_framework.h"

extern const ns_ae_description g_d;

PF_Err nr_ae_init(varnu_ae_filter_context* context);
PF_Err nr_ae_frame_setup(varnu_ae_filter_context* context, PF_InData* in_data,
                         PF_OutData* out_data);
// The frame (bridge/frame_filter.cpp).
PF_Err nr_ae_frame_filter(varnu_ae_filter_context* context, PF_LayerDef* input,
                          PF_LayerDef* output, PF_InData* in_data, PF_OutData* out_data);
// The console placement points follow their "show" switches.
PF_Err nr_ae_enable_params(varnu_ae_filter_context* context, PF_InData* in_data,
                           PF_OutData* out_data);

#endif  // VARNU_PYTHON_EFFECT_H
