#include "bridge/python_runner.h"

#include <string.h>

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
static const char kStatementCodeKey[] = "varnu_python.statement_code";

// The current interpreter's own dictionary, out of the scripts' reach
// (borrowed); null with the error pending when there is none.
static PyObject* interpreterDict() {
    PyObject* interpreter_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (interpreter_dict == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "the interpreter has no dictionary of its own");
    }
    return interpreter_dict;
}

// The current interpreter's table of compiled fixed texts (borrowed), made
// on first use; null with the error pending when it cannot be had.
static PyObject* fixedCodeTable() {
    PyObject* interpreter_dict = interpreterDict();
    if (interpreter_dict == nullptr) return nullptr;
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

// __main__'s namespace ready to run code in, as running text makes it: one
// that lost its builtins gets them back. Null with the error pending.
static PyObject* namespaceForCode() {
    PyObject* globals = mainNamespace();
    if (globals == nullptr) return nullptr;
    if (PyDict_GetItemString(globals, "__builtins__") == nullptr &&
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) < 0) {
        return nullptr;
    }
    return globals;
}

int runFixedPythonString(const char* text) {
    PyObject* globals = namespaceForCode();
    if (globals == nullptr) return finishRun(nullptr);
    PyObject* code = fixedCode(text);
    if (code == nullptr) return finishRun(nullptr);
    PyObject* result = PyEval_EvalCode(code, globals, globals);
    Py_DECREF(code);
    return finishRun(result);
}

static uint64_t g_statements_compiled;  // under the interpreter lock

uint64_t statementsCompiled() { return g_statements_compiled; }

// Where the top-level statement that starts at text ends: behind the
// newline that closes it outside brackets and string literals, or at the
// text's end.
static const char* statementEnd(const char* text) {
    int depth = 0;
    char quote = 0;
    const char* c = text;
    for (; *c != '\0'; ++c) {
        if (quote != 0) {
            if (*c == '\\' && c[1] != '\0') {
                ++c;
            } else if (*c == quote) {
                quote = 0;
            }
            continue;
        }
        switch (*c) {
            case '"': case '\'': quote = *c; break;
            case '(': case '[': case '{': ++depth; break;
            case ')': case ']': case '}': --depth; break;
            case '\n':
                if (depth <= 0) return c + 1;
                break;
            default: break;
        }
    }
    return c;
}

// One statement compiled as it stands in its block: behind line - 1 empty
// lines, so that its code and tracebacks give the block's line numbers.
static PyObject* compileStatementAtLine(const char* statement, size_t length, int line) {
    size_t blank = (size_t)(line - 1);
    char* source = (char*)PyMem_Malloc(blank + length + 1);
    if (source == nullptr) return PyErr_NoMemory();
    memset(source, '\n', blank);
    memcpy(source + blank, statement, length);
    source[blank + length] = '\0';
    PyObject* code = Py_CompileString(source, "<string>", Py_file_input);
    PyMem_Free(source);
    return code;
}

// The code of each statement of text in order (a new list), taken from
// kept, which maps (line, text) of the block before to its code, or
// compiled; kept_now receives this block's map. Null with the error
// pending when a statement does not compile or memory is short.
static PyObject* statementCodes(const char* text, PyObject* kept, PyObject* kept_now) {
    PyObject* codes = PyList_New(0);
    if (codes == nullptr) return nullptr;
    int line = 1;
    for (const char* start = text; *start != '\0';) {
        const char* end = statementEnd(start);
        PyObject* key = Py_BuildValue(
            "(iN)", line, PyBytes_FromStringAndSize(start, (Py_ssize_t)(end - start)));
        PyObject* code = nullptr;
        if (key != nullptr) {
            code = kept != nullptr ? PyDict_GetItemWithError(kept, key) : nullptr;  // borrowed
            if (code != nullptr) {
                Py_INCREF(code);
            } else if (!PyErr_Occurred()) {
                code = compileStatementAtLine(start, (size_t)(end - start), line);
                ++g_statements_compiled;
            }
        }
        bool kept_well = code != nullptr && PyDict_SetItem(kept_now, key, code) == 0 &&
                         PyList_Append(codes, code) == 0;
        Py_XDECREF(key);
        Py_XDECREF(code);
        if (!kept_well) {
            Py_DECREF(codes);
            return nullptr;
        }
        for (const char* c = start; c < end; ++c) line += *c == '\n';
        start = end;
    }
    return codes;
}

int runStatementBlock(const char* shared_text) {
    PyObject* interpreter_dict = interpreterDict();
    PyObject* globals = namespaceForCode();
    if (interpreter_dict == nullptr || globals == nullptr) return finishRun(nullptr);
    // A copy of its own first: the compiles below make objects, a collection
    // they start may run a finaliser, and the interpreter lock may then pass
    // to another instance's frame, which writes the shared statement storage.
    // Making bytes starts no collection.
    PyObject* block = PyBytes_FromString(shared_text);
    if (block == nullptr) return finishRun(nullptr);
    const char* text = PyBytes_AS_STRING(block);
    PyObject* kept = PyDict_GetItemString(interpreter_dict, kStatementCodeKey);  // borrowed
    PyObject* kept_now = PyDict_New();
    PyObject* codes = kept_now != nullptr ? statementCodes(text, kept, kept_now) : nullptr;
    if (codes == nullptr || PyDict_SetItemString(interpreter_dict, kStatementCodeKey, kept_now) < 0) {
        // Nothing of the block has run: the whole text, reported as ever.
        Py_XDECREF(codes);
        Py_XDECREF(kept_now);
        PyErr_Clear();
        if (PyDict_DelItemString(interpreter_dict, kStatementCodeKey) < 0) PyErr_Clear();
        int status = runPythonString(text);
        Py_DECREF(block);
        return status;
    }
    Py_DECREF(block);
    Py_DECREF(kept_now);  // the interpreter's dictionary holds it now
    int status = 0;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(codes) && status == 0; ++i) {
        // The first statement that raises ends the block, as in running it whole.
        status = finishRun(PyEval_EvalCode(PyList_GET_ITEM(codes, i), globals, globals));
    }
    Py_DECREF(codes);
    return status;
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
