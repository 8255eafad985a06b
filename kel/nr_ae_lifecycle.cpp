// The commands that create and dispose the records, announce the version and
// flags, and answer the about box.

#include "varnu_ae_effect_framework.h"

// Two carriage returns separate the paragraphs of the host's about box.
static const char kAboutFormat[] =
    "%s, v%d.%d build %d %s\r\r%s\r\r"
    "Free software of the varnu project, provided as is, without warranty.\r"
    "Report problems on the varnu project's issue tracker.";

uint32_t nr_ae_packed_version(const ns_ae_description* d) {
    return ((uint32_t)d->build & 0x1FFu) | (((uint32_t)d->stage & 0x3u) << 9) |
           (((uint32_t)d->bug_version & 0xFu) << 11) |
           (((uint32_t)d->minor_version & 0xFu) << 15) |
           (((uint32_t)d->major_version & 0x7u) << 19);
}

PF_Err nr_ae_about(const ns_ae_description* d, PF_InData* in_data, PF_OutData* out_data) {
    // A description too long for the box is cut rather than overrunning it.
    nr_ae_set_message(in_data, out_data, kAboutFormat, d->name, d->major_version,
                      d->minor_version, (int)NR_AE_BUILD_NUMBER, NR_AE_BUILD_STAMP,
                      d->description);
    return PF_Err_NONE;
}

PF_Err nr_ae_global_setup(const ns_ae_description* d, PF_InData* in_data, PF_OutData* out_data) {
    out_data->my_version = nr_ae_packed_version(d);
    PF_Handle global = nr_ae_new_handle(in_data, sizeof(varnu_ae_filter_context_global));
    if (!global) return PF_Err_OUT_OF_MEMORY;
    out_data->global_data = global;
    // Bit 26 makes the host send the parameter-interface refresh.
    out_data->out_flags = d->out_flags | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
    out_data->out_flags2 = d->out_flags2;
    return PF_Err_NONE;
}

PF_Err nr_ae_global_setdown(const ns_ae_description*, PF_InData* in_data, PF_OutData*) {
    nr_ae_dispose_handle(in_data, in_data->global_data);
    return PF_Err_NONE;
}

// The effect block of the command's record, when that record made it: the
// effect lets go of what it names, and it is disposed. A block a record
// names but did not make (a copy's) is not touched.
static void giveBackOwnedBlock(const ns_ae_description* d, PF_InData* in_data) {
    PF_Handle block = nr_ae_take_owned_block(in_data);
    if (!block) return;
    if (d->hooks.block_setdown && *block) d->hooks.block_setdown(*block);
    ((varnu_ae_filter_context*)*in_data->sequence_data)->effect_handle = nullptr;
    nr_ae_dispose_handle(in_data, block);
}

// Also re-set-up: a new, empty record takes the old one's place. The record
// the host hands in stays the host's; when it is the instance's own, the
// effect block it made is given back, and when it is a copy of another
// live instance's record or one kept from an instance already set down, the
// block it names is not ours to give back and is left alone.
PF_Err nr_ae_sequence_setup(const ns_ae_description* d, PF_InData* in_data, PF_OutData* out_data) {
    PF_Handle handle = nr_ae_new_handle(in_data, sizeof(varnu_ae_filter_context));
    if (!handle) return PF_Err_OUT_OF_MEMORY;
    giveBackOwnedBlock(d, in_data);
    out_data->sequence_data = handle;
    if (d->hooks.init) d->hooks.init((varnu_ae_filter_context*)*handle);
    return PF_Err_NONE;
}

PF_Err nr_ae_sequence_setdown(const ns_ae_description* d, PF_InData* in_data, PF_OutData*) {
    PF_Handle handle = in_data->sequence_data;
    if (!handle) return PF_Err_NONE;
    giveBackOwnedBlock(d, in_data);
    nr_ae_dispose_handle(in_data, handle);
    return PF_Err_NONE;
}

PF_Err nr_ae_frame_setup_outer(const ns_ae_description* d, PF_InData* in_data,
                               PF_OutData* out_data, PF_ParamDef** params) {
    if (!(d->flags & NR_AE_FLAG_FRAME_SETUP)) return PF_Err_NONE;
    varnu_ae_filter_context* context = getInstanceContext(in_data, params);
    if (!context || !context->global) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    return d->hooks.frame_setup ? d->hooks.frame_setup(context, in_data, out_data) : PF_Err_NONE;
}

PF_Err nr_ae_query_dynamic_flags(const ns_ae_description* d, PF_InData*, PF_OutData* out_data) {
    out_data->out_flags = d->out_flags;
    out_data->out_flags2 = d->out_flags2;
    return PF_Err_NONE;
}
