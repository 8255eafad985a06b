// Taking and giving back host suites, with the standard failure report.
#include <stdio.h>
#include <string.h>

#include "varnu_ae_effect_framework.h"

// One line into return_msg through the host's ansi.sprintf; a text that
// would not fit is cut (formatted here) rather than overrunning return_msg.
static void setMessage(PF_InData* in_data, PF_OutData* out_data, const char* format,
                       const char* text) {
    char* msg = out_data->return_msg;
    const size_t capacity = sizeof out_data->return_msg;
    int needed = snprintf(nullptr, 0, format, text);
    PF_UtilCallbacks* utils = in_data ? in_data->utils : nullptr;
    if (utils && utils->ansi.sprintf && needed >= 0 && (size_t)needed < capacity)
        utils->ansi.sprintf(msg, format, text);
    else
        snprintf(msg, capacity, format, text);
}

static void reportSuiteFailure(PF_InData* in_data, PF_OutData* out_data, const char* format,
                               const char* label) {
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    setMessage(in_data, out_data, format, label);
}

PF_Err nr_ae_acquire_suite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                           int32_t version, const char* label, const void** suite) {
    SPBasicSuite* basic = in_data->pica_basicP;
    if (basic) {
        basic->AcquireSuite(name, version, suite);  // only the pointer tells success
        if (*suite) return PF_Err_NONE;
    }
    reportSuiteFailure(in_data, out_data, "could not acquire %s", label ? label : "(suite)");
    return NR_AE_ERR_SUITE;
}

PF_Err nr_ae_release_suite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                           int32_t version, const char* label) {
    SPBasicSuite* basic = in_data->pica_basicP;
    if (basic) {
        basic->ReleaseSuite(name, version);
        return PF_Err_NONE;
    }
    reportSuiteFailure(in_data, out_data, "could not release %s",
                       label ? label : "Not able to release AEFX Suite.");
    return NR_AE_ERR_SUITE;
}
