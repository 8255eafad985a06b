#include "bridge/python_runner.h"

#include "bridge/stream_writers.h"

struct PendingError {
    PyObject* type;
    PyObject* value;
    PyObject* traceback;
};

static PendingError fetchError() {
    PendingError error = {nullptr, nullptr, nullptr};
    PyErr_Fetch(&error.type, &error.value, &error.traceback);
    if (error.type == nullptr) return error;
    PyErr_NormalizeException(&error.type, &error.value, &error.traceback);
    if (error.value != nullptr && error.traceback != nullptr) {
        PyException_SetTraceback(error.value, error.traceback);
    }
    return error;
}

static void dropError(PendingError* error) {
    Py_CLEAR(error->type);
    Py_CLEAR(error->value);
    Py_CLEAR(error->traceback);
}

static PyObject* orNone(PyObject* object) { return object != nullptr ? object : Py_None; }

static void displayError(const PendingError* error) {
    PyErr_Display(error->type, orNone(error->value), orNone(error->traceback));
}

// While an error is reported, the console's own writer stands in
// sys.stderr, so that a script that replaced or deleted sys.stderr still
// shows its traceback in the console; the script's stream is put back after.
struct StderrRoute {
    PyObject* kept;  // the script's sys.stderr, null when it had none
    bool routed;
};

static StderrRoute routeStderrToConsole() {
    StderrRoute route = {nullptr, false};
    PyObject* writer = consoleStdErrWriter();
    if (writer == nullptr) return route;
    route.kept = PySys_GetObject("stderr");  // borrowed
    Py_XINCREF(route.kept);
    route.routed = PySys_SetObject("stderr", writer) == 0;
    if (!route.routed) PyErr_Clear();
    Py_DECREF(writer);
    return route;
}

static void restoreStderr(StderrRoute* route) {
    if (route->routed && PySys_SetObject("stderr", route->kept) < 0) PyErr_Clear();
    Py_CLEAR(route->kept);
}

void reportPythonError() {
    PendingError error = fetchError();
    if (error.type == nullptr) return;
    StderrRoute route = routeStderrToConsole();
    PyObject* hook = PySys_GetObject("excepthook");  // borrowed
    if (hook == nullptr || hook == Py_None) {
        PySys_WriteStderr("sys.excepthook is missing\n");
        displayError(&error);
    } else {
        PyObject* result = PyObject_CallFunctionObjArgs(
            hook, error.type, orNone(error.value), orNone(error.traceback), nullptr);
        if (result != nullptr) {
            Py_DECREF(result);
        } else {
            // The hook failed in turn, SystemExit included: show both.
            PendingError hook_error = fetchError();
            PySys_WriteStderr("Error in sys.excepthook:\n");
            displayError(&hook_error);
            PySys_WriteStderr("\nOriginal exception was:\n");
            displayError(&error);
            dropError(&hook_error);
        }
    }
    dropError(&error);
    PyErr_Clear();
    restoreStderr(&route);
}

static PyObject* mainNamespace() {
    PyObject* main_module = PyImport_AddModule("__main__");  // borrowed
    return main_module != nullptr ? PyModule_GetDict(main_module) : nullptr;
}

static int finishRun(PyObject* result) {
    if (result == nullptr) {
        reportPythonError();
        return -1;
    }
    Py_DECREF(result);
    return 0;
}

int runPythonString(const char* text) {
    PyObject* globals = mainNamespace();
    if (globals == nullptr) return finishRun(nullptr);
    return finishRun(PyRun_StringFlags(text, Py_file_input, globals, globals, nullptr));
}

static const char kFixedCodeKey[] = "varnu_python.fixed_code";

// The current interpreter's table of compiled fixed texts (borrowed), made
// on first use; null with the error pending when it cannot be had.
static PyObject* fixedCodeTable() {
    PyObject* interpreter_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (interpreter_dict == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "the interpreter has no dictionary of its own");
        return nullptr;
    }
    PyObject* table = PyDict_GetItemString(interpreter_dict, kFixedCodeKey);  // borrowed
    if (table != nullptr) return table;
    table = PyDict_New();
    if (table == nullptr) return nullptr;
    int stored = PyDict_SetItemString(interpreter_dict, kFixedCodeKey, table);
    Py_DECREF(table);  // the interpreter's dictionary holds it now
    return stored < 0 ? nullptr : table;
}

// The code of text for this interpreter (a new reference), compiled once.
static PyObject* fixedCode(const char* text) {
    PyObject* table = fixedCodeTable();
    if (table == nullptr) return nullptr;
    PyObject* key = PyUnicode_FromString(text);
    if (key == nullptr) return nullptr;
    PyObject* code = PyDict_GetItemWithError(table, key);  // borrowed
    if (code != nullptr) {
        Py_INCREF(code);
    } else if (!PyErr_Occurred()) {
        code = Py_CompileString(text, "<string>", Py_file_input);
        if (code != nullptr && PyDict_SetItem(table, key, code) < 0) Py_CLEAR(code);
    }
    Py_DECREF(key);
    return code;
}

int runFixedPythonString(const char* text) {
    PyObject* globals = mainNamespace();
    if (globals == nullptr) return finishRun(nullptr);
    // As running text does: a namespace that lost its builtins gets them back.
    if (PyDict_GetItemString(globals, "__builtins__") == nullptr &&
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) < 0) {
        return finishRun(nullptr);
    }
    PyObject* code = fixedCode(text);
    if (code == nullptr) return finishRun(nullptr);
    PyObject* result = PyEval_EvalCode(code, globals, globals);
    Py_DECREF(code);
    return finishRun(result);
}

int runPythonFile(FILE* file, const char* path) {
    PyObject* globals = mainNamespace();
    if (globals == nullptr) return finishRun(nullptr);
    PyObject* file_name = PyUnicode_DecodeFSDefault(path);
    if (file_name == nullptr || PyDict_SetItemString(globals, "__file__", file_name) < 0) {
        Py_XDECREF(file_name);
        return finishRun(nullptr);
    }
    Py_DECREF(file_name);
    int result = finishRun(
        PyRun_FileExFlags(file, path, Py_file_input, globals, globals, 0, nullptr));
    if (PyDict_DelItemString(globals, "__file__") < 0) PyErr_Clear();
    return result;
}
