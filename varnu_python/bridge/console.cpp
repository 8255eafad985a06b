#include "bridge/console.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "font8x8.h"
#include "pf_suites.h"
#include "varnu_ae_params.h"
#include "varnu_conversions.h"
#include "varnu_python_ids.h"
#include "varnu_utils.h"

thread_local char* opStatics = nullptr;

void writeToTextBuffer(char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    appendFormattedBounded(buffer, kTextBufferSize, kTextAppendLimit, format, arguments);
    va_end(arguments);
}

char* consoleStdOut(char* console) { return console; }
char* consoleStdErr(char* console) { return console + kTextBufferSize; }

// The banner's length is kept after the two halves.
enum { kBannerMarkAt = 2 * kTextBufferSize };

void markConsoleBanner(char* console) {
    uint32_t length = (uint32_t)strlen(consoleStdOut(console));
    memcpy(console + kBannerMarkAt, &length, sizeof(length));
}

static uint32_t consoleBannerLength(const char* console) {
    uint32_t length = 0;
    memcpy(&length, console + kBannerMarkAt, sizeof(length));
    return length;
}

static void drawConsoleHalf(varnu_ae_filter_context* context, PF_LayerDef* output, int show_id,
                            int point_id, const PF_Pixel* colour, const char* text) {
    if (getParamInt(context->params_by_id, show_id) == 0) return;
    // Truncation toward zero, in the output's own pixels (no downsample).
    int x = truncToInt32(getParamPointX(context->params_by_id, point_id));
    int y = truncToInt32(getParamPointY(context->params_by_id, point_id));
    draws(output, colour, x, y, text);
}

void drawConsole(varnu_ae_filter_context* context, PF_LayerDef* output, char* console) {
    static const PF_Pixel kWhite = {255, 255, 255, 255};
    static const PF_Pixel kLightRed = {255, 255, 128, 128};
    drawConsoleHalf(context, output, kIdStdoutShow, kIdStdoutPoint, &kWhite,
                    consoleStdOut(console));
    drawConsoleHalf(context, output, kIdStderrShow, kIdStderrPoint, &kLightRed,
                    consoleStdErr(console));
}

void publishConsole(PF_InData* in_data, const char* console, int outcome) {
    SPBasicSuite* basic = in_data->pica_basicP;
    if (basic == nullptr || basic->AcquireSuite == nullptr) return;
    const void* suite = nullptr;
    basic->AcquireSuite(kVarnuConsoleSuite, kVarnuConsoleSuiteVersion3, &suite);
    if (suite != nullptr) {
        const VarnuConsoleSuite3* console_suite = (const VarnuConsoleSuite3*)suite;
        if (console_suite->console_text != nullptr) {
            console_suite->console_text(in_data->effect_ref, console, console + kTextBufferSize,
                                        consoleBannerLength(console));
        }
        if (console_suite->script_outcome != nullptr) {
            console_suite->script_outcome(in_data->effect_ref, outcome);
        }
        if (basic->ReleaseSuite != nullptr) {
            basic->ReleaseSuite(kVarnuConsoleSuite, kVarnuConsoleSuiteVersion3);
        }
        return;
    }
    basic->AcquireSuite(kVarnuConsoleSuite, kVarnuConsoleSuiteVersion2, &suite);
    if (suite != nullptr) {
        const VarnuConsoleSuite2* console_suite = (const VarnuConsoleSuite2*)suite;
        if (console_suite->console_text != nullptr) {
            console_suite->console_text(in_data->effect_ref, console, console + kTextBufferSize);
        }
        if (console_suite->script_outcome != nullptr) {
            console_suite->script_outcome(in_data->effect_ref, outcome);
        }
        if (basic->ReleaseSuite != nullptr) {
            basic->ReleaseSuite(kVarnuConsoleSuite, kVarnuConsoleSuiteVersion2);
        }
        return;
    }
    basic->AcquireSuite(kVarnuConsoleSuite, kVarnuConsoleSuiteVersion1, &suite);
    if (suite == nullptr) return;
    const VarnuConsoleSuite1* console_suite = (const VarnuConsoleSuite1*)suite;
    if (console_suite->console_text != nullptr) {
        console_suite->console_text(in_data->effect_ref, console, console + kTextBufferSize);
    }
    if (basic->ReleaseSuite != nullptr) {
        basic->ReleaseSuite(kVarnuConsoleSuite, kVarnuConsoleSuiteVersion1);
    }
}
