// Sending a parameter's interface state to the host, and greying it out.
#include <string.h>

#include "varnu_ae_effect_framework.h"

// Sends one parameter's interface state to the host, which knows parameters by index, so the id
// goes through the global map first. nr_ae_enable_parameter sets or clears the disabled bit in a
// copy of the bound definition and passes that copy to nr_ae_update_parameter. That one holds the
// suite just for the single update call.
PF_Err nr_ae_update_parameter(PF_InData* in_data, PF_OutData* out_data,
                              varnu_ae_filter_context* context, int id, const PF_ParamDef* def) {
    if (!context || !context->global || id < 0 || id >= NR_AE_PARAM_ID_COUNT || !def)
        return PF_Err_BAD_CALLBACK_PARAM;
    const void* suite = nullptr;
    PF_Err err = nr_ae_acquire_suite(in_data, out_data, kPFParamUtilsSuite,
                                     kPFParamUtilsSuiteVersion2, "kPFParamUtilsSuite", &suite);
    if (err) return err;
    const PF_ParamUtilsSuite2* utils = (const PF_ParamUtilsSuite2*)suite;
    err = utils->PF_UpdateParamUI(in_data->effect_ref, context->global->param_index_by_id[id], def);
    // The suite goes back even when the update failed; this result is dropped so that err still
    // carries the host's answer.
    nr_ae_release_suite(in_data, out_data, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2,
                        "kPFParamUtilsSuite");
    return err;
}

PF_Err nr_ae_enable_parameter(PF_InData* in_data, PF_OutData* out_data,
                              varnu_ae_filter_context* context, int id, int enabled) {
    if (!context || id < 0 || id >= NR_AE_PARAM_ID_COUNT || !context->params_by_id[id])
        return PF_Err_BAD_CALLBACK_PARAM;
    // A copy: the host's definition for this call stays as it was.
    PF_ParamDef copy;
    memcpy(&copy, context->params_by_id[id], sizeof copy);
    if (enabled)
        copy.ui_flags &= ~PF_PUI_DISABLED;
    else
        copy.ui_flags |= PF_PUI_DISABLED;
    return nr_ae_update_parameter(in_data, out_data, context, id, &copy);
}
