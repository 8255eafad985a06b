#include "bridge/stream_writers.h"

#include "bridge/console.h"

// The frame state whose writes reach this thread's console. Per thread: the
// interpreter lock passes between the frames of two threads mid-script.
static thread_local PyThreadState* g_capturing_state = nullptr;

// The pointer is only compared, but capture must end before the frame's state is deleted: a later
// state could get the same address and match.
void beginConsoleCapture(PyThreadState* frame_state) { g_capturing_state = frame_state; }
void endConsoleCapture() { g_capturing_state = nullptr; }

static char* capturingConsole() {
    // The null test comes first because PyThreadState_Get aborts the process when no state is
    // current.
    if (g_capturing_state == nullptr || PyThreadState_Get() != g_capturing_state) return nullptr;
    return opStatics;
}

static PyObject* writeToHalf(PyObject* args, char* (*half_of)(char*)) {
    const char* text = nullptr;
    // "s" takes only a str without embedded null characters; anything else raises in the script.
    if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
    char* console = capturingConsole();
    // Passing text through "%s" keeps a printed "100%d" from being read as a format.
    if (console != nullptr) writeToTextBuffer(half_of(console), "%s", text);
    return Py_BuildValue("");
}

static PyObject* writeToStdOut(PyObject* /*self*/, PyObject* args) {
    return writeToHalf(args, consoleStdOut);
}

static PyObject* writeToStdErr(PyObject* /*self*/, PyObject* args) {
    return writeToHalf(args, consoleStdErr);
}

// The write of error reports: a traceback must stay readable whatever its
// message holds, so every string is taken, with what the console cannot
// show (a NUL, a lone surrogate) written as '?'.
static PyObject* writeReadableToStdErr(PyObject* /*self*/, PyObject* args) {
    PyObject* text = nullptr;
    if (!PyArg_ParseTuple(args, "U", &text)) return nullptr;
    PyObject* encoded = PyUnicode_AsEncodedString(text, "utf-8", "replace");
    if (encoded == nullptr) return nullptr;
    char* console = capturingConsole();
    if (console != nullptr) {
        const char* bytes = PyBytes_AS_STRING(encoded);
        Py_ssize_t length = PyBytes_GET_SIZE(encoded);
        for (Py_ssize_t start = 0; start < length;) {
            Py_ssize_t end = start;
            while (end < length && bytes[end] != '\0') ++end;
            writeToTextBuffer(consoleStdErr(console), "%.*s", (int)(end - start), bytes + start);
            if (end < length) writeToTextBuffer(consoleStdErr(console), "?");
            start = end + 1;
        }
    }
    Py_DECREF(encoded);
    Py_RETURN_NONE;
}

// print(..., flush=True) calls it; the text is already in the console.
static PyObject* flushStream(PyObject* /*self*/, PyObject* /*unused*/) { Py_RETURN_NONE; }

static PyMethodDef g_stdout_methods[] = {
    {"write", writeToStdOut, METH_VARARGS, "Write to stdout."},
    {"flush", flushStream, METH_NOARGS, "Does nothing."},
    {nullptr, nullptr, 0, nullptr}};

static PyMethodDef g_stderr_methods[] = {
    {"write", writeToStdErr, METH_VARARGS, "Write to stderr."},
    {"flush", flushStream, METH_NOARGS, "Does nothing."},
    {nullptr, nullptr, 0, nullptr}};

static PyMethodDef g_error_report_methods[] = {
    {"write", writeReadableToStdErr, METH_VARARGS, "Write to stderr."},
    {"flush", flushStream, METH_NOARGS, "Does nothing."},
    {nullptr, nullptr, 0, nullptr}};

static PyModuleDef g_stdout_module = {
    PyModuleDef_HEAD_INIT, "pyStdOutWriter", nullptr, -1, g_stdout_methods,
    nullptr, nullptr, nullptr, nullptr};

static PyModuleDef g_stderr_module = {
    PyModuleDef_HEAD_INIT, "pyStdErrWriter", nullptr, -1, g_stderr_methods,
    nullptr, nullptr, nullptr, nullptr};

// Stands in sys.stderr while the bridge reports an error; scripts meet it
// only inside sys.excepthook, so it bears the stderr writer's name.
static PyModuleDef g_error_report_module = {
    PyModuleDef_HEAD_INIT, "pyStdErrWriter", nullptr, -1, g_error_report_methods,
    nullptr, nullptr, nullptr, nullptr};

// A new reference to the writer module that table keeps under key, made
// when the table holds none (or something else there), with its methods put
// back: whatever a script set, deleted or swapped in an earlier frame, the
// module writes to the console again. Null with an error set.
static PyObject* writerModule(PyObject* table, const char* key, PyModuleDef* definition) {
    PyObject* module = PyDict_GetItemString(table, key);  // borrowed
    if (module != nullptr && PyModule_CheckExact(module) &&
        PyModule_GetDef(module) == definition) {
        if (PyModule_AddFunctions(module, definition->m_methods) == 0) {
            Py_INCREF(module);
            return module;
        }
        PyErr_Clear();  // e.g. its __name__ deleted: a new one takes its place
    }
    module = PyModule_Create(definition);
    if (module != nullptr && PyDict_SetItemString(table, key, module) < 0) Py_CLEAR(module);
    return module;
}

static const char kErrorReportKey[] = "varnu_python.error_report_writer";

PyObject* consoleStdErrWriter() {
    // Kept in the interpreter's own dictionary, out of the scripts' reach.
    PyObject* interpreter_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject* module = interpreter_dict != nullptr
                           ? writerModule(interpreter_dict, kErrorReportKey, &g_error_report_module)
                           : nullptr;
    if (module == nullptr) PyErr_Clear();
    return module;
}

// The writers are kept in sys.modules like any other module.
static void installStreamWriter(PyModuleDef* definition, const char* stream,
                                const char* failure, char* console) {
    PyObject* module = writerModule(PyImport_GetModuleDict(), definition->m_name, definition);
    if (module == nullptr || PySys_SetObject(stream, module) < 0) {
        PyErr_Clear();
        writeToTextBuffer(consoleStdErr(console), "%s", failure);
    }
    Py_XDECREF(module);
}

void installStreamWriters(char* console) {
    installStreamWriter(&g_stdout_module, "stdout",
                        "Error: Could not override python stdout...\n", console);
    installStreamWriter(&g_stderr_module, "stderr",
                        "Error: Could not override python stderr...\n", console);
}

static void flushProcessStream(const char* name) {
    PyObject* stream = PySys_GetObject(name);  // borrowed
    if (stream == nullptr || stream == Py_None) return;
    PyObject* result = PyObject_CallMethod(stream, "flush", nullptr);
    if (result == nullptr) PyErr_Clear();  // a stream a script broke: nothing to report to
    Py_XDECREF(result);
}

void flushProcessStreams() {
    flushProcessStream("__stdout__");
    flushProcessStream("__stderr__");
}
