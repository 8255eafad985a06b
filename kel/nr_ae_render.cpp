// The render pass: binds the instance, runs the frame hook under the iterate
// suite, stamps the diagnostics and empties the debug text.
#include <stdio.h>
#include <sys/time.h>

#include "font8x8.h"
#include "varnu_ae_effect_framework.h"
#include "varnu_ae_params.h"
#include "varnu_conversions.h"

// Runs one frame in a fixed order: bind the instance, lock its python_handle, acquire the suite,
// call the hook, unlock, stamp the parameters, release, stamp the time. Once the handle is locked
// there is no early return, so a failed acquisition skips the hook but still passes the unlocking,
// the stamps and the emptying of the debug text. The parameter stamp shows the debug text, so it
// must come before that text is emptied.
static double microsecondsNow() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return (double)now.tv_sec * 1000000.0 + (double)now.tv_usec;
}

// Needs params_by_id bound by getInstanceContext, as the entry is dereferenced untested.
static PF_Pixel colourOf(varnu_ae_filter_context* context, int id) {
    return context->params_by_id[id]->u.cd.value;
}

static void pointOf(varnu_ae_filter_context* context, int id, int* x, int* y) {
    *x = truncToInt32(getParamPointX(context->params_by_id, id));
    *y = truncToInt32(getParamPointY(context->params_by_id, id));
}

PF_Err nr_ae_render_described(const ns_ae_description* d, PF_InData* in_data,
                              PF_OutData* out_data, PF_ParamDef** params, PF_LayerDef* output) {
    // Without the call's parameters there is no input and nothing to read.
    if (!params || !params[0]) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    varnu_ae_filter_context* context = getInstanceContext(in_data, params);
    if (!context || !context->global) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    PF_ParamDef** by_id = context->params_by_id;

    if (context->effect_handle) nr_ae_lock_handle(in_data, context->effect_handle);

    const void* suite = nullptr;
    const int32_t stamp_time = getParamInt(by_id, NR_AE_ID_STAMP_TIME);
    const double start = stamp_time ? microsecondsNow() : 0.0;

    PF_Err frame_err = nr_ae_acquire_suite(in_data, out_data, kPFIterate8Suite,
                                           kPFIterate8SuiteVersion1,
                                           "Could not load kPFIterate8Suite", &suite);
    const bool acquired = frame_err == PF_Err_NONE;
    if (acquired && (d->flags & NR_AE_FLAG_FRAME_FILTER) && d->hooks.frame_filter)
        frame_err = d->hooks.frame_filter(context, &params[0]->u.ld.ld, output, in_data, out_data);

    // Also a block that the hook has just had made, and left locked.
    if (context->effect_handle) nr_ae_unlock_handle(in_data, context->effect_handle);

    if (getParamInt(by_id, NR_AE_ID_STAMP_PARAMS)) {
        PF_Pixel colour = colourOf(context, NR_AE_ID_STAMP_PARAMS_COLOR);
        int x, y;
        pointOf(context, NR_AE_ID_STAMP_PARAMS_POINT, &x, &y);
        drawParameterValues(output, x, y, &colour, d, context);
    }

    PF_Err release_err = PF_Err_NONE;
    if (acquired)
        release_err = nr_ae_release_suite(in_data, out_data, kPFIterate8Suite,
                                          kPFIterate8SuiteVersion1,
                                          "Could not unload kPFIterate8Suite");

    if (stamp_time) {
        PF_Pixel colour = colourOf(context, NR_AE_ID_STAMP_TIME_COLOR);
        int x, y;
        pointOf(context, NR_AE_ID_STAMP_TIME_POINT, &x, &y);
        const double end = microsecondsNow();
        drawf(output, &colour, x, y, "%8.2fms", (end - start) / 1000.0);
    }

    context->debug_text[0] = '\0';
    return frame_err ? frame_err : release_err;
}
