#include "bridge/script_hints.h"

#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace {

constexpr char kMemoryKey[] = "varnu_python.script_hints";
constexpr char kSwitchVariable[] = "VARNU_HINTS";
constexpr char kScriptSwitch[] = "VRPY_HINTS";
// A script file larger than this is not searched for the downsample; it
// counts as mentioning it, which only keeps a hint back.
constexpr long kMostScriptBytes = 4 << 20;

// Per interpreter: the script the hints were said for and what was said.
struct HintMemory {
    char script[PATH_MAX];
    struct timespec modified;
    off_t size;
    ino_t inode;
    unsigned said;            // one bit per ScriptHint
    int mentions_downsample;  // -1 not read yet, else 0 or 1
};

bool g_hints_on = true;

}  // namespace

struct FrameHints {
    HintMemory* memory;
    FrameHintFacts facts;
    bool drew_inside;  // something drawn on the output touches it
    int outside;       // shapes on the output that lie wholly outside it
    const char* first_method;
    double first_box[4];
};

namespace {

thread_local FrameHints* t_frame = nullptr;
thread_local FrameHints t_storage;

void freeMemory(PyObject* capsule) {
    free(PyCapsule_GetPointer(capsule, kMemoryKey));
}

// The interpreter's memory, made on its first frame; null (no error
// pending) when it cannot be had, which only leaves the frame without hints.
HintMemory* interpreterMemory() {
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (dict == nullptr) return nullptr;
    PyObject* capsule = PyDict_GetItemString(dict, kMemoryKey);  // borrowed
    if (capsule != nullptr) return (HintMemory*)PyCapsule_GetPointer(capsule, kMemoryKey);
    HintMemory* memory = (HintMemory*)calloc(1, sizeof(HintMemory));
    if (memory == nullptr) return nullptr;
    memory->mentions_downsample = -1;
    capsule = PyCapsule_New(memory, kMemoryKey, freeMemory);
    if (capsule == nullptr) {
        free(memory);
        PyErr_Clear();
        return nullptr;
    }
    int stored = PyDict_SetItemString(dict, kMemoryKey, capsule);
    Py_DECREF(capsule);  // the dictionary holds it, or it freed the memory
    if (stored < 0) {
        PyErr_Clear();
        return nullptr;
    }
    return memory;
}

// Another path, or the same file edited, is another script: its hints are
// said again.
void forgetOnChange(HintMemory* memory, const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) memset(&status, 0, sizeof(status));
    if (strcmp(memory->script, path) == 0 && memory->size == status.st_size &&
        memory->inode == status.st_ino && memory->modified.tv_sec == status.st_mtim.tv_sec &&
        memory->modified.tv_nsec == status.st_mtim.tv_nsec) {
        return;
    }
    snprintf(memory->script, sizeof(memory->script), "%s", path);
    memory->size = status.st_size;
    memory->inode = status.st_ino;
    memory->modified = status.st_mtim;
    memory->said = 0;
    memory->mentions_downsample = -1;
}

bool said(const FrameHints* frame, ScriptHint kind) {
    return (frame->memory->said & (1u << kind)) != 0;
}

// A module-level VRPY_HINTS that is false turns the script's hints off.
bool scriptWantsHints() {
    PyObject* main_module = PyImport_AddModule("__main__");  // borrowed
    if (main_module == nullptr) {
        PyErr_Clear();
        return true;
    }
    PyObject* value = PyDict_GetItemString(PyModule_GetDict(main_module), kScriptSwitch);
    if (value == nullptr) return true;
    int truth = PyObject_IsTrue(value);
    if (truth < 0) PyErr_Clear();  // a value that cannot say leaves them on
    return truth != 0;
}

}  // namespace

void loadHintSwitch() {
    const char* text = getenv(kSwitchVariable);
    g_hints_on = true;
    if (text == nullptr || strcmp(text, "1") == 0 || strcmp(text, "on") == 0) return;
    if (strcmp(text, "0") == 0 || strcmp(text, "off") == 0) {
        g_hints_on = false;
        return;
    }
    fprintf(stderr, "varnu python: %s=\"%.40s\" is not 0, 1, off or on; the hints stay on\n",
            kSwitchVariable, text);
}

void beginFrameHints(const FrameHintFacts* facts) {
    t_frame = nullptr;
    if (!g_hints_on || facts->script_path == nullptr) return;
    HintMemory* memory = interpreterMemory();
    if (memory == nullptr) return;
    forgetOnChange(memory, facts->script_path);
    t_storage = FrameHints{};
    t_storage.memory = memory;
    t_storage.facts = *facts;
    t_frame = &t_storage;
}

void endFrameHints(bool script_finished) {
    FrameHints* frame = openHint(kHintOutsideFrame);
    if (frame != nullptr && script_finished && frame->outside > 0 && frame->facts.output != nullptr) {
        const double* box = frame->first_box;
        sayHint(frame, kHintOutsideFrame,
                "%s(): every shape filled or stroked on this frame lies outside the %dx%d output "
                "(the first spans x %.0f..%.0f, y %.0f..%.0f in output pixels), so none is drawn",
                frame->first_method, cairo_image_surface_get_width(frame->facts.output),
                cairo_image_surface_get_height(frame->facts.output), box[0], box[2], box[1], box[3]);
    }
    t_frame = nullptr;
}

FrameHints* openHint(ScriptHint kind) {
    FrameHints* frame = t_frame;
    if (frame == nullptr || said(frame, kind)) return nullptr;
    if (kind == kHintOutsideFrame && frame->drew_inside) return nullptr;
    return frame;
}

const FrameHintFacts* hintFacts(const FrameHints* frame) { return &frame->facts; }

void sayHint(FrameHints* frame, ScriptHint kind, const char* format, ...) {
    frame->memory->said |= 1u << kind;
    if (!scriptWantsHints()) return;
    char text[900];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    // Through sys.stderr, so that the hint lands in order among the script's own lines.
    PySys_WriteStderr("hint: %s\n", text);
}

void noteShape(FrameHints* frame, const char* method, double x1, double y1, double x2, double y2) {
    cairo_surface_t* output = frame->facts.output;
    double width = cairo_image_surface_get_width(output);
    double height = cairo_image_surface_get_height(output);
    bool known = isfinite(x1) && isfinite(y1) && isfinite(x2) && isfinite(y2);
    if (!known || (x2 > 0 && x1 < width && y2 > 0 && y1 < height)) {
        frame->drew_inside = true;
        return;
    }
    if (frame->outside++ > 0) return;
    frame->first_method = method;
    frame->first_box[0] = x1;
    frame->first_box[1] = y1;
    frame->first_box[2] = x2;
    frame->first_box[3] = y2;
}

void noteDrawnInside(FrameHints* frame) { frame->drew_inside = true; }

bool scriptMentionsDownsample(FrameHints* frame) {
    HintMemory* memory = frame->memory;
    if (memory->mentions_downsample >= 0) return memory->mentions_downsample != 0;
    memory->mentions_downsample = 1;
    FILE* script = fopen(memory->script, "rb");
    if (script == nullptr) return true;
    char* text = (char*)malloc(kMostScriptBytes + 1);
    size_t length = text != nullptr ? fread(text, 1, kMostScriptBytes + 1, script) : 0;
    fclose(script);
    if (text != nullptr && length <= (size_t)kMostScriptBytes) {
        text[length] = '\0';
        // Text after a NUL is not searched; such a file does not compile anyway.
        memory->mentions_downsample = strstr(text, "downsample") != nullptr ? 1 : 0;
    }
    free(text);
    return memory->mentions_downsample != 0;
}
