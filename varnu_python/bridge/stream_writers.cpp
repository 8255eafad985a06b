#include "bridge/stream_writers.h"

#include "bridge/console.h"

// The frame state whose writes reach this thread's console. Per thread: the
// interpreter lock passes between the frames of two threads mid-script.
static thread_local PyThreadState* g_capturing_state = nullptr;

void beginConsoleCapture(PyThreadState* frame_state) { g_capturing_state = frame_state; }
void endConsoleCapture() { g_capturing_state = nullptr; }

static char* capturingConsole() {
    if (g_capturing_state == nullptr || PyThreadState_Get() != g_capturing_state) return nullptr;
    return opStatics;
}

static PyObject* writeToHalf(PyObject* args, char* (*half_of)(char*)) {
    const char* text = nullptr;
    if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
    char* console = capturingConsole();
    if (console != nullptr) writeToTextBuffer(half_of(console), "%s", text);
    return Py_BuildValue("");
}

static PyObject* writeToStdOut(PyObject* /*self*/, PyObject* args) {
    return writeToHalf(args, consoleStdOut);
}

static PyObject* writeToStdErr(PyObject* /*self*/, PyObject* args) {
    return writeToHalf(args, consoleStdErr);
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

static PyModuleDef g_stdout_module = {
    PyModuleDef_HEAD_INIT, "pyStdOutWriter", nullptr, -1, g_stdout_methods,
    nullptr, nullptr, nullptr, nullptr};

static PyModuleDef g_stderr_module = {
    PyModuleDef_HEAD_INIT, "pyStdErrWriter", nullptr, -1, g_stderr_methods,
    nullptr, nullptr, nullptr, nullptr};

// A new reference to the interpreter's writer module, made on first use and
// kept in sys.modules like any other module; null with an error set.
static PyObject* writerModule(PyModuleDef* definition) {
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    PyObject* module = PyDict_GetItemString(modules, definition->m_name);
    if (module != nullptr && PyModule_Check(module) && PyModule_GetDef(module) == definition) {
        Py_INCREF(module);
        return module;
    }
    module = PyModule_Create(definition);
    if (module != nullptr && PyDict_SetItemString(modules, definition->m_name, module) < 0) {
        Py_CLEAR(module);
    }
    return module;
}

PyObject* consoleStdErrWriter() {
    PyObject* module = writerModule(&g_stderr_module);
    if (module == nullptr) PyErr_Clear();
    return module;
}

static void installStreamWriter(PyModuleDef* definition, const char* stream,
                                const char* failure, char* console) {
    PyObject* module = writerModule(definition);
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
