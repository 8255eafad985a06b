#include "bridge/script_paths.h"

#include "bridge/python_runner.h"

// sys.path (borrowed), or null when the script took it away.
static PyObject* sysPath() { return PySys_GetObject("path"); }

void addFolderToSysPath(const char* folder) {
    PyObject* path = sysPath();
    PyObject* entry = PyUnicode_DecodeFSDefault(folder);
    int there = path != nullptr && entry != nullptr ? PySequence_Contains(path, entry) : 1;
    PyObject* result = there == 0 ? PyObject_CallMethod(path, "append", "O", entry) : nullptr;
    if (there < 0 || (there == 0 && result == nullptr)) reportPythonError();
    Py_XDECREF(result);
    Py_XDECREF(entry);
    PyErr_Clear();
}

// Whether item i of the list equals entry: 1, 0, or -1 with the error
// pending. Bounds are checked at each look: a script's own objects in
// sys.path may change it while they are compared.
static int itemIs(PyObject* list, Py_ssize_t i, PyObject* entry) {
    PyObject* item = PySequence_GetItem(list, i);
    if (item == nullptr) return -1;
    int same = PyObject_RichCompareBool(item, entry, Py_EQ);
    Py_DECREF(item);
    return same;
}

void putFolderFirstOnSysPath(const char* folder) {
    PyObject* path = sysPath();
    PyObject* entry = PyUnicode_DecodeFSDefault(folder);
    if (path == nullptr || entry == nullptr || !PyList_Check(path)) {
        // A script that put something else in sys.path's place keeps it.
        if (entry == nullptr) reportPythonError();
        Py_XDECREF(entry);
        return;
    }
    int first = PyList_GET_SIZE(path) > 0 ? itemIs(path, 0, entry) : 0;
    bool ok = first >= 0;
    if (first == 0) {
        for (Py_ssize_t i = PyList_GET_SIZE(path) - 1; ok && i >= 0; --i) {
            if (i >= PyList_GET_SIZE(path)) continue;
            int same = itemIs(path, i, entry);
            ok = same >= 0 && (same == 0 || PySequence_DelItem(path, i) == 0);
        }
        ok = ok && PyList_Insert(path, 0, entry) == 0;
    }
    if (!ok) reportPythonError();
    Py_DECREF(entry);
}

void setContextScriptPath(PyObject* main_module, const char* path) {
    PyObject* context = PyObject_GetAttrString(main_module, "_vrpy_context");
    if (context == nullptr) {
        PyErr_Clear();  // the statement block that makes it has reported why
        return;
    }
    PyObject* value = PyUnicode_DecodeFSDefault(path);
    if (value == nullptr || PyObject_SetAttrString(context, "script_path", value) < 0) {
        reportPythonError();
    }
    Py_XDECREF(value);
    Py_DECREF(context);
}
