// The id map and the binding of the host's definitions by id.
#include "varnu_ae_effect_framework.h"

thread_local varnu_ae_filter_context* gSequenceContext = nullptr;

void ourNewParamId(varnu_ae_filter_context_global* global, int id) {
    int32_t index = global->param_count;
    // A full map or a foreign id would write outside the record.
    if (index < 0 || index >= NR_AE_PARAM_ID_COUNT || id < 0 || id >= NR_AE_PARAM_ID_COUNT)
        return;
    global->param_id_by_index[index] = id;
    global->param_index_by_id[id] = index;
    global->param_count = index + 1;
}

varnu_ae_filter_context* getInstanceContext(PF_InData* in_data, PF_ParamDef** params) {
    if (!in_data->sequence_data) return nullptr;
    varnu_ae_filter_context* context = (varnu_ae_filter_context*)*in_data->sequence_data;
    if (!context) return nullptr;
    varnu_ae_filter_context_global* global =
        in_data->global_data ? (varnu_ae_filter_context_global*)*in_data->global_data : nullptr;
    context->global = global;
    if (!params || !global) return context;
    for (int id = 0; id < NR_AE_PARAM_ID_COUNT; ++id)
        context->params_by_id[id] = params[global->param_index_by_id[id]];
    return context;
}

bool showableParam(int id, int kind) {
    return id < NR_AE_DIAGNOSTICS_FIRST_ID && kind != PF_Param_GROUP_START &&
           kind != PF_Param_GROUP_END;
}
