// The effect's frame: the output as a copy of the input, the output and four
// layers shared with cairo, the instance's interpreter running the artist's
// script with a context object, and the captured console drawn on top.
#include <Python.h>
#define PYCAIRO_NO_IMPORT
#include <py3cairo.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "bridge/checked_context.h"
#include "bridge/console.h"
#include "bridge/frame_collection.h"
#include "bridge/fork_guard.h"
#include "bridge/frame_statements.h"
#include "bridge/frame_watchdog.h"
#include "bridge/layer_surfaces.h"
#include "bridge/lock_handoff.h"
#include "bridge/prelude.h"
#include "bridge/process_state.h"
#include "bridge/python_runner.h"
#include "bridge/python_runtime.h"
#include "bridge/recursion_cap.h"
#include "bridge/script_folders.h"
#include "bridge/script_hints.h"
#include "bridge/script_paths.h"
#include "bridge/script_suite.h"
#include "bridge/stream_writers.h"
#include "bridge/timeline_suite.h"
#include "varnu_ae_params.h"
#include "varnu_conversions.h"
#include "varnu_python_effect.h"
#include "varnu_python_ids.h"

enum {
    kScriptPathSize = PATH_MAX,
    kBannerSize = 1000,
    kAttributeNameSize = 100
};

static_assert(sizeof(PyThreadState*) == 8, "the instance's effect block is 8 bytes");

// What one frame's Python part works with.
struct ScriptFrame {
    varnu_ae_filter_context* context;
    PF_InData* in_data;
    PF_OutData* out_data;
    FrameSurfaces* surfaces;
    char* console;
    FrameValues values;
    // The host's script file, else vrpyNN.py in the chosen script folder.
    char script_path[kScriptPathSize];
    bool host_named;  // script_path is the host's
    // The file the script is read from, named in "executing:" and tracebacks:
    // script_path, or where it leads when it is a symbolic link.
    char shown_path[kScriptPathSize];
    int outcome;  // kVarnuScript..., for the host's console suite
    FrameTimeline timeline;
};

// The instance's effect block names its interpreter by its idle thread
// state; null when the block cannot be made.
static PyThreadState** instanceInterpreterSlot(varnu_ae_filter_context* context,
                                               PF_InData* in_data) {
    return (PyThreadState**)nr_ae_effect_block(in_data, context, sizeof(PyThreadState*));
}

static double frameSeconds(const PF_InData* in_data) {
    if (in_data->time_scale == 0) return 0.0;
    return (double)in_data->current_time / (double)in_data->time_scale;
}

static int32_t frameNumber(const PF_InData* in_data, double seconds) {
    if (in_data->time_step == 0 || in_data->time_scale == 0) return 0;
    double frame_length = (double)in_data->time_step / (double)in_data->time_scale;
    return truncToInt32(floor(seconds / frame_length + 0.5));
}

static void makeScriptPath(ScriptFrame* frame) {
    HostScriptFile host_file =
        hostScriptFile(frame->in_data, frame->script_path, sizeof(frame->script_path));
    frame->host_named = host_file == kHostScriptGiven;
    if (host_file == kHostScriptTooLong) {
        // Never another script in its place: this one is reported as not opened.
        snprintf(frame->script_path, sizeof(frame->script_path),
                 "(the host's script file: its path is too long)");
    } else if (host_file == kHostScriptNone) {
        PF_ParamDef** params = frame->context->params_by_id;
        const char* folder = getParamInt(params, kIdFolder) == kFolderExamples
                                 ? examplesScriptFolder()
                                 : artistScriptFolder();
        snprintf(frame->script_path, sizeof(frame->script_path), "%svrpy%02d.py", folder,
                 (int)getParamInt(params, kIdFile));
    }
    snprintf(frame->shown_path, sizeof(frame->shown_path), "%s", frame->script_path);
    // A script that links to the artist's own file is named by that file,
    // so that tracebacks point where the artist edits.
    struct stat status;
    if (lstat(frame->script_path, &status) != 0 || !S_ISLNK(status.st_mode)) return;
    char target[PATH_MAX];
    if (realpath(frame->script_path, target) == nullptr || strlen(target) >= sizeof(frame->shown_path))
        return;
    memcpy(frame->shown_path, target, strlen(target) + 1);
}

// The script folders go on sys.path once per interpreter, so that scripts
// import modules kept beside them.
static void addScriptFoldersToPath(void) {
    addFolderToSysPath(artistScriptFolder());
    addFolderToSysPath(examplesScriptFolder());
}

// The folder of path, with its "/" when keep_slash; false when it has none.
static bool folderOf(const char* path, bool keep_slash, char* folder, size_t size) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) return false;
    size_t length = (size_t)(slash - path) + (keep_slash || slash == path ? 1 : 0);
    if (length >= size) return false;
    memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

// The host's script file has its folder first on sys.path, as a script run
// by Python itself has; a linked script's own folder joins the script
// folders when it first runs.
static void addOwnScriptFolderToPath(const ScriptFrame* frame) {
    char folder[kScriptPathSize];
    if (frame->host_named && folderOf(frame->script_path, false, folder, sizeof(folder))) {
        putFolderFirstOnSysPath(folder);
    }
    if (strcmp(frame->shown_path, frame->script_path) != 0 &&
        folderOf(frame->shown_path, true, folder, sizeof(folder))) {
        addFolderToSysPath(folder);
    }
}

static void runStartupAndBanner(PyObject* main_module) {
    runFixedPythonString("import sys\n");
    runFixedPythonString("import platform\n");
    runFixedPythonString("import gc\n");
    runFixedPythonString("_vrVersion = str(platform.python_version())\n");
    // No executable: the architecture word without running `file` every frame.
    runFixedPythonString("_vrPlatform = str(platform.architecture(None)[0])\n");
    PyObject* version = PyObject_GetAttrString(main_module, "_vrVersion");
    if (version != nullptr && PyUnicode_Check(version)) {
        const char* text = PyUnicode_AsUTF8(version);
        if (text != nullptr) nr_ae_dprint("python version:%s\n", text);
    }
    Py_XDECREF(version);
    PyErr_Clear();

    char banner[kBannerSize];
    runFixedPythonString("print('Welcome to varnu_python After Effects plug-in')");
    runFixedPythonString("print('---------------------------------------------')");
    snprintf(banner, sizeof(banner), "print('varnu_python %d.%d b%d %s')", g_d.major_version,
             g_d.minor_version, (int)NR_AE_BUILD_NUMBER, NR_AE_BUILD_STAMP);
    runFixedPythonString(banner);
    runFixedPythonString("print('python',_vrVersion,_vrPlatform,sys.executable)");
}

// The binding's exported table, fetched anew every frame; null (and the
// error line written) when cairo or its table cannot be had.
static Pycairo_CAPI_t* importCairo(char* console) {
    Pycairo_CAPI_t* table = nullptr;
    if (runFixedPythonString("import cairo\n") == 0) {
        table = (Pycairo_CAPI_t*)PyCapsule_Import("cairo.CAPI", 0);
        if (table == nullptr) reportPythonError();
        if (table != nullptr && table->Surface_FromSurface == nullptr) table = nullptr;
    }
    if (table == nullptr) {
        writeToTextBuffer(consoleStdErr(console), "Error: Could not import library CAIRO\n");
    }
    return table;
}

// A new Python surface taking one more reference of its own, or the
// integer 0 for a surface that could not be made.
static PyObject* wrapSurface(Pycairo_CAPI_t* table, cairo_surface_t* surface) {
    if (surface != nullptr) {
        PyObject* wrapper = table->Surface_FromSurface(cairo_surface_reference(surface), nullptr);
        if (wrapper != nullptr) return wrapper;
        reportPythonError();  // the binding has dropped the reference
    }
    return PyLong_FromLong(0);
}

static void setWrapper(PyObject* main_module, const char* name, PyObject* wrapper) {
    if (wrapper == nullptr || PyObject_SetAttrString(main_module, name, wrapper) < 0) {
        reportPythonError();
    }
    Py_XDECREF(wrapper);  // main's attribute is now the only holder
}

static void setSurfaceWrappers(PyObject* main_module, Pycairo_CAPI_t* table,
                               FrameSurfaces* surfaces) {
    setWrapper(main_module, "_vrpy_layer_out_surface", wrapSurface(table, surfaces->output));
    for (int n = 0; n < kLayerCount; ++n) {
        char name[kAttributeNameSize];
        snprintf(name, sizeof(name), "_vrpy_surface%d", n);
        setWrapper(main_module, name, wrapSurface(table, surfaces->slots[n].surface));
    }
}

// The script file opened for reading, or null. A directory opens too on
// this platform but holds no script, so only a regular file counts.
static FILE* openScript(const char* path) {
    FILE* script = fopen(path, "r");
    struct stat status;
    if (script != nullptr && (fstat(fileno(script), &status) != 0 || !S_ISREG(status.st_mode))) {
        fclose(script);
        script = nullptr;
    }
    return script;
}

static void runScript(ScriptFrame* frame) {
    writeToTextBuffer(consoleStdOut(frame->console), "executing: %s\n", frame->shown_path);
    markConsoleBanner(frame->console);
    runFixedPythonString("def vrpy_main(x):\n    print(\"missing vrpy_main\")\n");
    FILE* script = openScript(frame->script_path);
    frame->outcome = kVarnuScriptRan;
    if (script != nullptr) {
        addOwnScriptFolderToPath(frame);
        if (runPythonFile(script, frame->shown_path) != 0) frame->outcome = kVarnuScriptRaised;
        fclose(script);
    } else {
        writeToTextBuffer(consoleStdErr(frame->console), "Error: couldn't open %s\n",
                          frame->shown_path);
        frame->outcome = kVarnuScriptNotOpened;
    }
    if (runFixedPythonString("vrpy_main(_vrpy_context)") != 0 && frame->outcome == kVarnuScriptRan) {
        frame->outcome = kVarnuScriptRaised;
    }
}

static void beginScriptHints(const ScriptFrame* frame) {
    FrameHintFacts facts = {};
    facts.script_path = frame->shown_path;
    facts.output = frame->surfaces->output;
    static_assert((int)kHintLayerCount == (int)kLayerCount, "a hint fact for every layer");
    for (int n = 0; n < kLayerCount; ++n) facts.layers[n] = frame->surfaces->slots[n].surface;
    facts.downsample_x = frame->values.dsx;
    facts.downsample_y = frame->values.dsy;
    beginFrameHints(&facts);
}

// Everything between entering the interpreter and leaving it.
static void runInInterpreter(ScriptFrame* frame, bool is_new, FrameWatch* watch) {
    PyObject* main_module = PyImport_AddModule("__main__");  // borrowed
    if (main_module == nullptr) {
        reportPythonError();
        return;
    }
    installStreamWriters(frame->console);
    resetRecursionLimit();
    frame->values.seconds = frameSeconds(frame->in_data);
    frame->values.frame = frameNumber(frame->in_data, frame->values.seconds);
    makeScriptPath(frame);
    readFrameTimeline(frame->in_data, &frame->timeline);
    runStartupAndBanner(main_module);
    // On its own, so that nothing else in a frame can keep it from running.
    if (is_new) {
        addScriptFoldersToPath();
        runPythonString(kVrpyPrelude);
        installSlicedSleep();
        installForkGuard();
        installRecursionCap();
    }
    Pycairo_CAPI_t* table = importCairo(frame->console);
    if (table != nullptr && installCheckedContext(table) < 0) reportPythonError();
    // The interpreter's long-lived objects (modules, the prelude, cairo) go to
    // the permanent generation, so that a full collection at a frame's end
    // walks only what frames made. Once, before any frame object exists: what a
    // frame makes must stay collectable.
    if (is_new) {
        installFrameCollection();
        runPythonString("gc.collect()\ngc.freeze()\n");
    }
    if (table != nullptr) {
        setSurfaceWrappers(main_module, table, frame->surfaces);
        int statements = runStatementBlock(buildFrameStatements(&frame->values, frame->context, frame->in_data,
                                                              frame->out_data, consoleStdErr(frame->console)));
        // Last, as the statements' own would come: a block that stopped early leaves it out.
        if (statements == 0) {
            setContextScriptPath(main_module, frame->script_path);
            setContextTimeline(main_module, &frame->timeline);
        }
        beginScriptHints(frame);
        runScript(frame);
        endFrameHints(frame->outcome == kVarnuScriptRan);
        // A script that broke the prelude on an earlier frame fails here.
        if (statements != 0 && frame->outcome == kVarnuScriptRan) frame->outcome = kVarnuScriptRaised;
    }
    settleFrameWatch(watch);
    runFixedPythonString("del _vrpy_context\n");
    collectFrameGarbage();
    flushProcessStreams();
}

// A stop that landed inside a call that swallowed it (pycairo turns an
// error in a callback into a TypeError of its own) leaves a traceback that
// never names the limit: the frame says it in a line of its own.
static void noteFrameTimeLimit(ScriptFrame* frame, const FrameWatch* watch) {
    char* errors = consoleStdErr(frame->console);
    if (watch->stops == 0 || frame->outcome != kVarnuScriptRaised ||
        strstr(errors, "vrpy_frame_time_limit") != nullptr) {
        return;
    }
    writeToTextBuffer(errors, "Error: frame time limit of %g s passed: the script was stopped\n",
                      frameTimeLimit());
}

static void runScriptFrameInPython(ScriptFrame* frame, PyThreadState** interpreter_slot) {
    char* errors = consoleStdErr(frame->console);
    if (!startPythonRuntime()) {
        writeToTextBuffer(errors, "Error: Could not start python; the script is not run\n");
        return;
    }
    bool is_new = false;
    if (*interpreter_slot == nullptr) {
        int creating = serveEveryInterpreter();
        *interpreter_slot = newInstanceInterpreter();
        endServing(creating);
        if (*interpreter_slot == nullptr) {
            writeToTextBuffer(errors, "Error: Could not create a python interpreter; "
                                      "the next frame tries again\n");
            return;
        }
        is_new = true;
    }
    PyThreadState* frame_state = enterInterpreter(*interpreter_slot);
    // Until the lock is let go for good: the frame may wait for it again.
    int serving = serveInterpreter(PyThreadState_GetInterpreter(frame_state));
    beginConsoleCapture(frame_state);
    FrameWatch watch;
    startFrameWatch(&watch, errors);
    runInInterpreter(frame, is_new, &watch);
    stopFrameWatch(&watch);
    noteFrameTimeLimit(frame, &watch);
    endConsoleCapture();
    leaveInterpreter(frame_state);
    endServing(serving);
}

static void runScriptFrame(ScriptFrame* frame, PyThreadState** interpreter_slot) {
    if (interpreter_slot == nullptr) {
        writeToTextBuffer(consoleStdErr(frame->console),
                          "Error: no memory for the instance's interpreter; "
                          "the script is not run\n");
        return;
    }
    PyThreadState* callers = setCallersPythonAside();
    runScriptFrameInPython(frame, interpreter_slot);
    giveCallersPythonBack(callers);
}

PF_Err nr_ae_frame_filter(varnu_ae_filter_context* context, PF_LayerDef* input,
                          PF_LayerDef* output, PF_InData* in_data, PF_OutData* out_data) {
    char console[kConsoleSize];
    char* kept_console = opStatics;
    memset(console, 0, sizeof(console));
    opStatics = console;
    PyThreadState** interpreter_slot = instanceInterpreterSlot(context, in_data);

    FrameSurfaces surfaces;
    clearFrameSurfaces(&surfaces);
    writeToTextBuffer(consoleStdOut(console), nullptr);
    writeToTextBuffer(consoleStdErr(console), nullptr);

    ScriptFrame frame = {};
    frame.outcome = kVarnuScriptNotRun;
    frame.context = context;
    frame.in_data = in_data;
    frame.out_data = out_data;
    frame.surfaces = &surfaces;
    frame.console = console;
    frame.values.dsx = getDownsampleX(in_data);
    frame.values.dsy = getDownsampleY(in_data);
    frame.values.width = output->width;
    frame.values.height = output->height;

    prepareOutputSurface(&surfaces, in_data, input, output);
    checkoutLayerSurfaces(&surfaces, context, input, in_data, out_data);
    // The script runs in the host's process: what it may change there and
    // can be put back is put back before the host sees the frame.
    ProcessState host_process;
    keepProcessState(&host_process);
    runScriptFrame(&frame, interpreter_slot);
    restoreProcessState(&host_process);
    finishFrameSurfaces(&surfaces, output, in_data);

    drawConsole(context, output, console);
    publishConsole(in_data, console, frame.outcome);
    opStatics = kept_console;
    return PF_Err_NONE;
}
