// Taking and giving back host suites, with the standard failure report, and
// the message writer every report goes through.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "varnu_ae_effect_framework.h"

void nr_ae_set_message(PF_InData* in_data, PF_OutData* out_data, const char* format, ...) {
    char text[sizeof out_data->return_msg];
    text[0] = '\0';
    va_list args;
    va_start(args, format);
    int needed = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PF_UtilCallbacks* utils = in_data ? in_data->utils : nullptr;
    if (utils && utils->ansi.sprintf && needed >= 0 && (size_t)needed < sizeof text)
        utils->ansi.sprintf(out_data->return_msg, "%s", text);
    else
        snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", text);
}

// "could not <what> <label>", shown by the host.
static void reportSuiteFailure(PF_InData* in_data, PF_OutData* out_data, const char* what,
                               const char* label) {
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    nr_ae_set_message(in_data, out_data, "could not %s %s", what, label);
}

PF_Err nr_ae_acquire_suite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                           int32_t version, const char* label, const void** suite) {
    SPBasicSuite* basic = in_data->pica_basicP;
    if (basic) {
        basic->AcquireSuite(name, version, suite);  // only the pointer tells success
        if (*suite) return PF_Err_NONE;
    }
    reportSuiteFailure(in_data, out_data, "acquire", label ? label : "(suite)");
    return NR_AE_ERR_SUITE;
}

PF_Err nr_ae_release_suite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                           int32_t version, const char* label) {
    SPBasicSuite* basic = in_data->pica_basicP;
    if (basic) {
        basic->ReleaseSuite(name, version);
        return PF_Err_NONE;
    }
    reportSuiteFailure(in_data, out_data, "release", label ? label : "Not able to release AEFX Suite.");
    return NR_AE_ERR_SUITE;
}
