#include "bridge/python_runtime.h"

#include <dlfcn.h>

#ifndef VARNU_PYTHON_EXECUTABLE
#error "VARNU_PYTHON_EXECUTABLE must name the embedded installation's python3"
#endif

// A thread state of the main interpreter that is never registered for
// PyGILState_Ensure; it is used only to create sub-interpreters.
static PyThreadState* g_main_idle_state = nullptr;

// Hosts load the plug-in with RTLD_LOCAL, but extension modules such as
// pycairo's expect the interpreter's symbols to be global. The runtime is
// never finalised and keeps pointers into this object, so it must stay
// loaded even if the host closes it.
static void exposeInterpreterSymbols() {
    Dl_info info;
    if (dladdr((void*)&Py_InitializeFromConfig, &info) != 0 && info.dli_fname != nullptr) {
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
    }
    if (dladdr((void*)&exposeInterpreterSymbols, &info) != 0 && info.dli_fname != nullptr) {
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

// Under AddressSanitizer Python allocates with malloc, so that the sanitizer
// sees (and checks) its objects, and what a never-finalised interpreter still
// holds at exit counts as reachable rather than leaked.
static bool preinitialise() {
    PyPreConfig preconfig;
    PyPreConfig_InitIsolatedConfig(&preconfig);
#if defined(__SANITIZE_ADDRESS__)
    preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
#endif
    return !PyStatus_Exception(Py_PreInitialize(&preconfig));
}

static bool initialiseFromIsolatedConfig() {
    if (!preinitialise()) return false;
    PyConfig config;
    // Isolated: no environment variables, no user site; but site still runs
    // so that Debian's dist-packages (pycairo) is on sys.path.
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 1;
    config.install_signal_handlers = 0;  // the host owns its signals
    config.inspect = 1;                  // SystemExit never ends the host
    PyStatus status =
        PyConfig_SetBytesString(&config, &config.program_name, VARNU_PYTHON_EXECUTABLE);
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    return !PyStatus_Exception(status) && Py_IsInitialized();
}

bool startPythonRuntime() {
    if (g_main_idle_state != nullptr) return true;
    if (Py_IsInitialized()) return false;  // someone else's runtime: not ours to drive
    exposeInterpreterSymbols();
    if (!initialiseFromIsolatedConfig()) return false;
    PyThreadState* first = PyThreadState_Get();
    // The second thread state is not registered, since the first one is;
    // deleting the first unregisters it, leaving this thread with none.
    g_main_idle_state = PyThreadState_New(PyThreadState_GetInterpreter(first));
    PyThreadState_Swap(g_main_idle_state);
    PyThreadState_Clear(first);
    PyThreadState_Delete(first);
    PyEval_SaveThread();
    return true;
}

PyThreadState* newInstanceInterpreter() {
    PyEval_RestoreThread(g_main_idle_state);
    PyThreadState* first = Py_NewInterpreter();
    PyThreadState* idle = nullptr;
    if (first != nullptr) {
        idle = PyThreadState_New(PyThreadState_GetInterpreter(first));
        PyThreadState_Swap(g_main_idle_state);
        PyThreadState_Clear(first);
        PyThreadState_Delete(first);  // it was the registered one
    } else {
        PyThreadState_Swap(g_main_idle_state);
    }
    PyEval_SaveThread();
    return idle;
}

PyThreadState* enterInterpreter(PyThreadState* idle) {
    PyThreadState* frame_state = PyThreadState_New(PyThreadState_GetInterpreter(idle));
    PyEval_RestoreThread(frame_state);
    return frame_state;
}

void leaveInterpreter(PyThreadState* frame_state) {
    PyThreadState_Clear(frame_state);
    PyThreadState_DeleteCurrent();
}
