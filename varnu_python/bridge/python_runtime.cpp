#include "bridge/python_runtime.h"

#include "bridge/lock_handoff.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>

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

// Leaves g_main_idle_state an idle thread state of the main interpreter that
// is not this thread's registered one, and the lock free; called with the
// lock held on first, a thread state of the main interpreter, which goes.
// PyThreadState_New registers a thread state for PyGILState_Ensure only when
// the thread has none: the idle one is made while first still is, so that
// deleting first leaves the thread as it was before.
static void keepMainIdleState(PyThreadState* first) {
    g_main_idle_state = PyThreadState_New(PyThreadState_GetInterpreter(first));
    PyThreadState_Clear(first);
    PyThreadState_DeleteCurrent();
}

static bool startOwnRuntime() {
    if (!initialiseFromIsolatedConfig()) return false;
    keepMainIdleState(PyThreadState_Get());
    return true;
}

// Every instance's idle thread state, so that a runtime the plug-in joined
// can end the interpreters before it finalises. Appended under the lock.
static PyThreadState** g_instance_states = nullptr;
static size_t g_instance_state_count = 0;
static size_t g_instance_state_room = 0;
// Set once a joined runtime has ended the plug-in's interpreters: no frame
// may use Python after that.
static bool g_runtime_ended = false;

static bool rememberInstanceState(PyThreadState* idle) {
    if (g_instance_state_count == g_instance_state_room) {
        size_t room = g_instance_state_room ? 2 * g_instance_state_room : 16;
        void* grown = realloc(g_instance_states, room * sizeof(*g_instance_states));
        if (grown == nullptr) return false;
        g_instance_states = (PyThreadState**)grown;
        g_instance_state_room = room;
    }
    g_instance_states[g_instance_state_count++] = idle;
    return true;
}

// Python 3.11 aborts a finalisation that finds sub-interpreters alive, so a
// program that runs Python itself would die at its normal exit. Its atexit
// callbacks run first, on the finalising thread with the lock held: each
// interpreter is ended on its own idle thread state, its only one between
// frames.
static PyObject* endInstanceInterpreters(PyObject*, PyObject*) {
    PyThreadState* finalising = PyThreadState_Get();
    for (size_t i = 0; i < g_instance_state_count; i++) {
        PyThreadState_Swap(g_instance_states[i]);
        Py_EndInterpreter(g_instance_states[i]);
    }
    PyThreadState_Swap(finalising);
    g_instance_state_count = 0;
    g_runtime_ended = true;
    g_main_idle_state = nullptr;  // the runtime clears it with the main interpreter
    Py_RETURN_NONE;
}

static PyMethodDef kEndInstanceInterpreters = {"_varnu_end_interpreters", endInstanceInterpreters,
                                               METH_NOARGS, nullptr};

static bool endInterpretersAtExit() {
    PyObject* atexit = PyImport_ImportModule("atexit");
    PyObject* callback = PyCFunction_New(&kEndInstanceInterpreters, nullptr);
    PyObject* done = nullptr;
    if (atexit != nullptr && callback != nullptr)
        done = PyObject_CallMethod(atexit, "register", "O", callback);
    if (done == nullptr) PyErr_Clear();
    bool registered = done != nullptr;
    Py_XDECREF(done);
    Py_XDECREF(callback);
    Py_XDECREF(atexit);
    return registered;
}

// A process that already runs Python (a media application written in it, a
// host that embeds it) keeps its runtime as it is: its configuration and its
// signal handlers stay; the instances' sub-interpreters are made from it.
// The caller's own hold on the lock, if any, has been set aside.
static bool joinRunningRuntime() {
    PyThreadState* first = PyThreadState_New(PyInterpreterState_Main());
    if (first == nullptr) return false;
    PyEval_RestoreThread(first);
    bool ends_cleanly = endInterpretersAtExit();
    if (!ends_cleanly) {
        // Better no script than a program that aborts when it exits.
        PyThreadState_Clear(first);
        PyThreadState_DeleteCurrent();
        return false;
    }
    keepMainIdleState(first);
    return true;
}

// Two threads may reach the first frame at once (hosts that render on
// several threads); one of them starts the runtime, the other waits for it.
static pthread_mutex_t g_start_lock = PTHREAD_MUTEX_INITIALIZER;

bool startPythonRuntime() {
    pthread_mutex_lock(&g_start_lock);
    if (g_main_idle_state == nullptr && !g_runtime_ended) {
        exposeInterpreterSymbols();
        if (Py_IsInitialized()) {
            joinRunningRuntime();
        } else {
            startOwnRuntime();
        }
    }
    bool running = g_main_idle_state != nullptr;
    pthread_mutex_unlock(&g_start_lock);
    return running;
}

PyThreadState* setCallersPythonAside() {
    if (!Py_IsInitialized()) return nullptr;
    // The thread state that holds the lock, whichever thread that is. It is
    // only compared: another thread's may be freed at any moment. A thread
    // that holds the lock does so on its own registered thread state.
    PyThreadState* holder = _PyThreadState_UncheckedGet();
    if (holder == nullptr || holder != PyGILState_GetThisThreadState()) return nullptr;
    return PyEval_SaveThread();
}

void giveCallersPythonBack(PyThreadState* callers) {
    if (callers != nullptr) takeInterpreterLock(callers);
}

PyThreadState* newInstanceInterpreter() {
    PyEval_RestoreThread(g_main_idle_state);
    PyThreadState* first = Py_NewInterpreter();
    PyThreadState* idle = nullptr;
    if (first != nullptr) {
        idle = PyThreadState_New(PyThreadState_GetInterpreter(first));
        PyThreadState_Swap(g_main_idle_state);
        PyThreadState_Clear(first);
        PyThreadState_Delete(first);  // the registered one, if the thread had none of its own
        if (idle != nullptr && !rememberInstanceState(idle)) {
            // Unlisted, it would outlive a joined runtime's end.
            PyThreadState_Swap(idle);
            Py_EndInterpreter(idle);
            PyThreadState_Swap(g_main_idle_state);
            idle = nullptr;
        }
    } else {
        PyThreadState_Swap(g_main_idle_state);
    }
    PyEval_SaveThread();
    return idle;
}

PyThreadState* enterInterpreter(PyThreadState* idle) {
    PyThreadState* frame_state = PyThreadState_New(PyThreadState_GetInterpreter(idle));
    takeInterpreterLock(frame_state);
    return frame_state;
}

void leaveInterpreter(PyThreadState* frame_state) {
    PyThreadState_Clear(frame_state);
    PyThreadState_DeleteCurrent();
}
