// Command 14, the parameter-interface refresh: greys out the controls whose
// switch is off. Every refresh recomputes and sends all of them.
#include "varnu_ae_effect_framework.h"
#include "varnu_ae_params.h"

PF_Err nr_ae_update_params_ui(const ns_ae_description* d, PF_InData* in_data, PF_OutData* out_data,
                              PF_ParamDef** params) {
    varnu_ae_filter_context* context = getInstanceContext(in_data, params);
    if (!context || !context->global) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    // Without this call's definitions the bound ones belong to an earlier
    // call and may be gone: nothing to refresh.
    if (!params) return PF_Err_NONE;

    PF_Err err = d->hooks.enable_params ? d->hooks.enable_params(context, in_data, out_data)
                                        : PF_Err_NONE;
    const int32_t stamp_params = getParamInt(context->params_by_id, NR_AE_ID_STAMP_PARAMS);
    const int32_t stamp_time = getParamInt(context->params_by_id, NR_AE_ID_STAMP_TIME);
    nr_ae_enable_parameter(in_data, out_data, context, NR_AE_ID_STAMP_PARAMS_POINT, stamp_params);
    nr_ae_enable_parameter(in_data, out_data, context, NR_AE_ID_STAMP_PARAMS_COLOR, stamp_params);
    nr_ae_enable_parameter(in_data, out_data, context, NR_AE_ID_STAMP_TIME_POINT, stamp_time);
    nr_ae_enable_parameter(in_data, out_data, context, NR_AE_ID_STAMP_TIME_COLOR, stamp_time);
    return err;
}
