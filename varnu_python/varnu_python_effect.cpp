// The script effect's description, parameter table and framework hooks, and
// the plug-in's only export.
#include "varnu_python_effect.h"

#include "bridge/frame_watchdog.h"
#include "bridge/python_runtime.h"
#include "bridge/script_folders.h"
#include "bridge/script_hints.h"
#include "varnu_ae_params.h"
#include "varnu_python_ids.h"

// Numbers in order: slider_min, slider_max, valid_min, valid_max, default,
// display_flags. Points repeat their default x and y in the slider fields;
// only valid_min and valid_max are read.
static const ns_ae_slider kParams[] = {
    {PF_Param_POPUP, kIdFolder, "folder:", g_script_folder_choices, 0, 2, 0, 2, 1, 0},
    {PF_Param_SLIDER, kIdFile, "file: vrpy##.py", nullptr, 0, 99, 0, 99, 0, 0},
    {PF_Param_GROUP_START, kIdConsoleGroup, "console", nullptr, 0, 0, 0, 0, 0, 0},
    {PF_Param_CHECKBOX, kIdStdoutShow, "stdout", "show", 0, 1, 0, 1, 1, 0},
    {PF_Param_POINT, kIdStdoutPoint, "stdout", nullptr, 0, 5, 0, 5, 0, 0},
    {PF_Param_CHECKBOX, kIdStderrShow, "stderr", "show", 0, 1, 0, 1, 1, 0},
    {PF_Param_POINT, kIdStderrPoint, "stderr", nullptr, 0, 52, 0, 52, 0, 0},
    {PF_Param_GROUP_END, kIdConsoleGroupEnd, "", nullptr, 0, 0, 0, 0, 0, 0},
    {PF_Param_GROUP_START, kIdParamsGroup, "params", nullptr, 0, 0, 0, 0, 0, 0},
    {PF_Param_FLOAT_SLIDER, kIdFloat0 + 0, "float 0", nullptr, -100, 100, -1000000000, 1000000000, 0, 0},
    {PF_Param_FLOAT_SLIDER, kIdFloat0 + 1, "float 1", nullptr, -100, 100, -1000000000, 1000000000, 0, 0},
    {PF_Param_FLOAT_SLIDER, kIdFloat0 + 2, "float 2", nullptr, -100, 100, -1000000000, 1000000000, 0, 0},
    {PF_Param_FLOAT_SLIDER, kIdFloat0 + 3, "float 3", nullptr, -100, 100, -1000000000, 1000000000, 0, 0},
    {PF_Param_FLOAT_SLIDER, kIdFloat0 + 4, "float 4", nullptr, -100, 100, -1000000000, 1000000000, 0, 0},
    {PF_Param_FLOAT_SLIDER, kIdFloat0 + 5, "float 5", nullptr, -100, 100, -1000000000, 1000000000, 0, 0},
    {PF_Param_FLOAT_SLIDER, kIdFloat0 + 6, "float 6", nullptr, -100, 100, -1000000000, 1000000000, 0, 0},
    {PF_Param_FLOAT_SLIDER, kIdFloat0 + 7, "float 7", nullptr, -100, 100, -1000000000, 1000000000, 0, 0},
    {PF_Param_POINT, kIdPoint0 + 0, "point 0", nullptr, 10, 10, 10, 10, 0, 0},
    {PF_Param_POINT, kIdPoint0 + 1, "point 1", nullptr, 90, 10, 90, 10, 0, 0},
    {PF_Param_POINT, kIdPoint0 + 2, "point 2", nullptr, 90, 90, 90, 90, 0, 0},
    {PF_Param_POINT, kIdPoint0 + 3, "point 3", nullptr, 10, 90, 10, 90, 0, 0},
    {PF_Param_COLOR, kIdColor0 + 0, "color 0", nullptr, 0, 0, 0, 0, 16777215, 0},  // white
    {PF_Param_COLOR, kIdColor0 + 1, "color 1", nullptr, 0, 0, 0, 0, 255, 0},       // red
    {PF_Param_COLOR, kIdColor0 + 2, "color 2", nullptr, 0, 0, 0, 0, 65280, 0},     // green
    {PF_Param_COLOR, kIdColor0 + 3, "color 3", nullptr, 0, 0, 0, 0, 16711680, 0},  // blue
    {PF_Param_PATH, kIdPath0, "path 0", nullptr, 0, 0, 0, 0, 0, 0},
    {PF_Param_PATH, kIdPath1, "path 1", nullptr, 0, 0, 0, 0, 0, 0},
    {PF_Param_LAYER, kIdLayer0 + 0, "layer 0", nullptr, 0, 0, 0, 0, -1, 0},
    {PF_Param_LAYER, kIdLayer0 + 1, "layer 1", nullptr, 0, 0, 0, 0, -1, 0},
    {PF_Param_LAYER, kIdLayer0 + 2, "layer 2", nullptr, 0, 0, 0, 0, -1, 0},
    {PF_Param_LAYER, kIdLayer0 + 3, "layer 3", nullptr, 0, 0, 0, 0, -1, 0},
    {PF_Param_GROUP_END, kIdParamsGroupEnd, "", nullptr, 0, 0, 0, 0, 0, 0},
    {0, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0},
};

// The instance's effect block names its interpreter by its idle thread state
// (bridge/frame_filter.cpp); when the instance goes, so does the interpreter.
static void releaseInterpreterOfBlock(void* block) {
    releaseInstanceInterpreter(*(PyThreadState**)block);
}

const ns_ae_description g_d = {
    "varnu python",
    "Runs your python script to draw on a layer.",
    2,  // major
    0,  // minor
    0,  // bug fix
    0,  // stage
    0,  // build field of the packed version
    NR_AE_FLAG_FRAME_FILTER | NR_AE_FLAG_FRAME_SETUP,
    PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_I_EXPAND_BUFFER | PF_OutFlag_SEND_UPDATE_PARAMS_UI,
    0,
    kParams,
    {nr_ae_init, nr_ae_frame_setup, nr_ae_frame_filter, nr_ae_enable_params,
     releaseInterpreterOfBlock},
};

// Nothing is set up per instance here; the hook just reports success.
PF_Err nr_ae_init(varnu_ae_filter_context*) { return PF_Err_NONE; }

// Leaves out_data untouched, so this hook asks for no change of frame size or origin.
PF_Err nr_ae_frame_setup(varnu_ae_filter_context*, PF_InData*, PF_OutData*) {
    return PF_Err_NONE;
}

// The console placement points follow their "show" switches.
PF_Err nr_ae_enable_params(varnu_ae_filter_context* context, PF_InData* in_data,
                           PF_OutData* out_data) {
    // The checkbox value serves directly as the enabled state: with "show" at 1 the stdout point
    // can be edited, at 0 it is disabled. The stderr pair works the same way, independently of
    // this one.
    nr_ae_enable_parameter(in_data, out_data, context, kIdStdoutPoint,
                           getParamInt(context->params_by_id, kIdStdoutShow));
    nr_ae_enable_parameter(in_data, out_data, context, kIdStderrPoint,
                           getParamInt(context->params_by_id, kIdStderrShow));
    return PF_Err_NONE;
}

extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(
    int32_t cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
    PF_LayerDef* output, void* /*extra: never read*/) {
    // The host's run-time settings are read once, when the host sets the plug-in up.
    if (cmd == PF_Cmd_GLOBAL_SETUP) {
        readScriptFolderOverride();
        locateExamplesFolder();
        loadFrameTimeLimit();
        loadHintSwitch();
    }
    return nr_ae_dispatch(&g_d, cmd, in_data, out_data, params, output);
}
