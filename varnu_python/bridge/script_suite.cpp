#include "bridge/script_suite.h"

#include <string.h>

#include "pf_suites.h"

HostScriptFile hostScriptFile(PF_InData* in_data, char* path, size_t size) {
    path[0] = '\0';
    SPBasicSuite* basic = in_data->pica_basicP;
    if (basic == nullptr || basic->AcquireSuite == nullptr) return kHostScriptNone;
    const void* suite = nullptr;
    if (basic->AcquireSuite(kVarnuScriptSuite, kVarnuScriptSuiteVersion1, &suite) != PF_Err_NONE ||
        suite == nullptr) {
        return kHostScriptNone;
    }
    HostScriptFile found = kHostScriptNone;
    const VarnuScriptSuite1* script_suite = (const VarnuScriptSuite1*)suite;
    const char* given =
        script_suite->script_file != nullptr ? script_suite->script_file(in_data->effect_ref) : nullptr;
    if (given != nullptr && given[0] != '\0') {
        size_t length = strnlen(given, size);
        found = length < size ? kHostScriptGiven : kHostScriptTooLong;
        if (found == kHostScriptGiven) memcpy(path, given, length + 1);
    }
    if (basic->ReleaseSuite != nullptr) basic->ReleaseSuite(kVarnuScriptSuite, kVarnuScriptSuiteVersion1);
    return found;
}
