// The command dispatch: every host command goes through nr_ae_dispatch.
#include "varnu_ae_effect_framework.h"

static PF_Err runCommand(const ns_ae_description* d, int32_t cmd, PF_InData* in_data,
                         PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output) {
    switch (cmd) {
    case PF_Cmd_ABOUT: return nr_ae_about(d, in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP: return nr_ae_global_setup(d, in_data, out_data);
    case PF_Cmd_GLOBAL_SETDOWN: return nr_ae_global_setdown(d, in_data, out_data);
    case PF_Cmd_PARAMS_SETUP: return nr_ae_param_setup(d, in_data, out_data);
    case PF_Cmd_SEQUENCE_SETUP:
    case PF_Cmd_SEQUENCE_RESETUP: return nr_ae_sequence_setup(d, in_data, out_data);
    case PF_Cmd_SEQUENCE_SETDOWN: return nr_ae_sequence_setdown(d, in_data, out_data);
    case PF_Cmd_FRAME_SETUP: return nr_ae_frame_setup_outer(d, in_data, out_data, params);
    case PF_Cmd_RENDER: return nr_ae_render_described(d, in_data, out_data, params, output);
    case PF_Cmd_UPDATE_PARAMS_UI: return nr_ae_update_params_ui(d, in_data, out_data, params);
    case PF_Cmd_QUERY_DYNAMIC_FLAGS: return nr_ae_query_dynamic_flags(d, in_data, out_data);
    default: return PF_Err_NONE;  // not ours: out_data stays as the host gave it
    }
}

PF_Err nr_ae_dispatch(const ns_ae_description* description, int32_t cmd, PF_InData* in_data,
                      PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output) {
    if (!in_data || !out_data) return PF_Err_BAD_CALLBACK_PARAM;
    // Saved and put back so that a command re-entering the entry on the same
    // thread finds its own instance again afterwards.
    varnu_ae_filter_context* saved = gSequenceContext;
    gSequenceContext = in_data->sequence_data
                           ? (varnu_ae_filter_context*)*in_data->sequence_data
                           : nullptr;
    PF_Err err = runCommand(description, cmd, in_data, out_data, params, output);
    gSequenceContext = saved;
    return err;
}
