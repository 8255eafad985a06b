// A small effect on the framework whose hooks the tests steer through its
// own parameters: the frame hook fills the output, adds a chosen debug text
// and returns the "result" slider; the description's flags, out flags and
// minor version are build settings so that variants can be built, one of
// them with no hooks at all.
#include <string.h>

#include "varnu_ae_effect_framework.h"
#include "varnu_ae_params.h"

#ifndef FAKE_EFFECT_FLAGS
#define FAKE_EFFECT_FLAGS (NR_AE_FLAG_FRAME_FILTER | NR_AE_FLAG_FRAME_SETUP)
#endif

extern "C" PF_Err EntryPointFunc(int32_t cmd, PF_InData* in_data, PF_OutData* out_data,
                                 PF_ParamList params, PF_LayerDef* output, void* extra);

enum {
    kIdResult = 1,      // what the frame and frame set-up hooks return
    kIdDebugText = 2,   // which debug text the frame hook adds
    kIdPoint = 8,       // greyed out by the hook when kIdSwitch is off
    kIdSwitch = 14,
    kIdMakeHandle = 20, // the frame hook has the effect block made (left locked)
    kIdDropSuites = 21  // the frame hook takes suite access away before the release
};

enum { kBlockMark = 0x5a };  // the frame hook's mark in the effect block

enum { kTextNone = 1, kTextLines, kTextControls, kTextReenter };

static const ns_ae_slider kParams[] = {
    {1, kIdResult, "result", nullptr, 0, 0, -1000, 1000, 0, 0},
    {7, kIdDebugText, "debug text", "none|lines|controls|reenter", 0, 0, 0, 4, 1, 0},
    {2, 3, "fixed", nullptr, 0, 0, -10, 10, 1.5f, 0},
    {2, 4, "fixed negative", nullptr, 0, 0, -10, 10, -0.5f, 0},
    {3, 5, "angle", nullptr, 0, 0, 0, 0, 45.25f, 0},
    {4, 6, "check", "on", 0, 0, 0, 0, 0.7f, 0},
    {5, 7, "green", nullptr, 0, 0, 0, 0, 65280, 0},
    {6, kIdPoint, "point", nullptr, 0, 0, 10.9f, 90.2f, 0, 0},
    {10, 9, "float", nullptr, -1, 1, -5, 5, 0.25f, 1},
    {9, 10, "kind 9", nullptr, 0, 0, 1, 9, 3, 0},
    {11, 11, "kind 11", nullptr, 0, 0, 1, 9, 3, 0},
    {20, 12, "kind 20", nullptr, 0, 0, 1, 9, 3, 0},
    {-1, 13, "kind -1", nullptr, 0, 0, 1, 9, 3, 0},
    {4, kIdSwitch, "switch", "", 0, 0, 0, 0, 1, 0},
    {95, 95, "clash", nullptr, 0, 0, 0, 0, 0, 0},           // a framework id: never registered
    {1, 100, "late", nullptr, 0, 0, 0, 10, 2, 0},           // inside the diagnostics group
    {4, 119, "late box", "x", 0, 0, 0, 0, 1, 0},
    {1, 150, "outside the ids", nullptr, 0, 0, 0, 1, 0, 0}, // refused by the framework
    {1, 0, "the input's id", nullptr, 0, 0, 0, 1, 0, 0},    // refused by the framework
    {1, 15, "a name far too long for the host's field", nullptr, 0, 0, 0, 1, 0, 0},
    {1, kIdResult, "repeated id", nullptr, 0, 0, 0, 1, 0, 0},
    {12, 16, "path", nullptr, 0, 0, 0, 0, 0, 0},
    {0, 17, "layer", nullptr, 0, 0, 0, 0, -1, 0},
    {13, 18, "group", nullptr, 0, 0, 0, 0, 0, 0},
    {14, 19, "", nullptr, 0, 0, 0, 0, 0, 0},
    {4, kIdMakeHandle, "make handle", "", 0, 0, 0, 0, 0, 0},
    {4, kIdDropSuites, "drop suites", "", 0, 0, 0, 0, 0, 0},
    {0, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0},
};


static PF_Err nr_ae_init(varnu_ae_filter_context*) { return PF_Err_NONE; }

static PF_Err nr_ae_frame_setup(varnu_ae_filter_context* context, PF_InData*,
                                PF_OutData*) {
    return getParamInt(context->params_by_id, kIdResult);
}

// Re-enters the entry with a command for no instance and reports whether the
// outer command's instance is current again afterwards.
static PF_Err reenter(varnu_ae_filter_context* context, PF_InData* in_data) {
    PF_InData inner = *in_data;
    inner.sequence_data = nullptr;
    PF_OutData out;
    memset(&out, 0, sizeof out);
    EntryPointFunc(PF_Cmd_ABOUT, &inner, &out, nullptr, nullptr, nullptr);
    EntryPointFunc(PF_Cmd_AUDIO_RENDER, &inner, &out, nullptr, nullptr, nullptr);
    nr_ae_dprint("%s", gSequenceContext == context ? "kept" : "lost");
    return PF_Err_NONE;
}

static PF_Err nr_ae_frame_filter(varnu_ae_filter_context* context, PF_LayerDef*,
                                 PF_LayerDef* output, PF_InData* in_data, PF_OutData*) {
    const PF_Pixel marker = {255, 1, 2, 3};
    in_data->utils->fill(in_data->effect_ref, &marker, nullptr, output);
    if (getParamInt(context->params_by_id, kIdMakeHandle)) {
        unsigned char* block = (unsigned char*)nr_ae_effect_block(in_data, context, 64);
        if (block) *block = kBlockMark;
    }
    if (getParamInt(context->params_by_id, kIdDropSuites)) in_data->pica_basicP = nullptr;
    switch (getParamInt(context->params_by_id, kIdDebugText)) {
    case kTextLines: nr_ae_dprint("ab\nc"); break;
    case kTextControls: nr_ae_dprint("\t\r\xc8z"); break;
    case kTextReenter: reenter(context, in_data); break;
    default: break;
    }
    return getParamInt(context->params_by_id, kIdResult);
}

static PF_Err nr_ae_enable_params(varnu_ae_filter_context* context, PF_InData* in_data,
                                  PF_OutData* out_data) {
    nr_ae_enable_parameter(in_data, out_data, context, kIdPoint,
                           getParamInt(context->params_by_id, kIdSwitch));
    return PF_Err_NONE;
}

// Blocks handed to the block hook, and the first byte of the last one; read
// by the tests through the library's symbols.
extern "C" {
__attribute__((visibility("default"))) int g_fake_blocks_set_down = 0;
__attribute__((visibility("default"))) int g_fake_last_block_byte = -1;
}

static void nr_ae_block_setdown(void* block) {
    ++g_fake_blocks_set_down;
    g_fake_last_block_byte = *(unsigned char*)block;
}

// Unnamed by the description of the variant without hooks.
[[maybe_unused]] static const ns_ae_hooks kHooks = {
    nr_ae_init, nr_ae_frame_setup, nr_ae_frame_filter, nr_ae_enable_params, nr_ae_block_setdown};

static const ns_ae_description kDescription = {
    "fake effect",
    "Answers the framework's tests.",
    3,
    17,  // wider than its four bits
    1,
    2,
    5,
    FAKE_EFFECT_FLAGS,
    PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_I_EXPAND_BUFFER,
    0x10,
    kParams,
#ifdef FAKE_EFFECT_NULL_HOOKS
    {nullptr, nullptr, nullptr, nullptr, nullptr},
#else
    kHooks,
#endif
};

extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(
    int32_t cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
    PF_LayerDef* output, void*) {
    return nr_ae_dispatch(&kDescription, cmd, in_data, out_data, params, output);
}
