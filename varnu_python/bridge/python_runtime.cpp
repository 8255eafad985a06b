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

// Every instance's interpreter, by its idle thread state, so that a runtime
// the plug-in joined can end the interpreters before it finalises. Changed
// only under the interpreter lock.
enum InterpreterUse {
    kInUse,     // an instance's
    kReleased,  // its instance went while a thread still ran in it
    kPooled     // reset to its fresh state, for the next new instance
};
struct InstanceInterpreter {
    PyThreadState* idle;
    InterpreterUse use;
};
static InstanceInterpreter* g_instance_states = nullptr;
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
        g_instance_states = (InstanceInterpreter*)grown;
        g_instance_state_room = room;
    }
    g_instance_states[g_instance_state_count++] = {idle, kInUse};
    return true;
}

static InstanceInterpreter* findInstanceState(PyThreadState* idle) {
    for (size_t i = 0; i < g_instance_state_count; i++) {
        if (g_instance_states[i].idle == idle) return &g_instance_states[i];
    }
    return nullptr;
}

// Python 3.11 aborts a finalisation that finds sub-interpreters alive, so a
// program that runs Python itself would die at its normal exit. Its atexit
// callbacks run first, on the finalising thread with the lock held: each
// interpreter is ended on its own idle thread state, its only one between
// frames.
static PyObject* endInstanceInterpreters(PyObject*, PyObject*) {
    PyThreadState* finalising = PyThreadState_Get();
    for (size_t i = 0; i < g_instance_state_count; i++) {
        PyThreadState_Swap(g_instance_states[i].idle);
        Py_EndInterpreter(g_instance_states[i].idle);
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

// An interpreter cannot be ended while pycairo is loaded in it (Python 3.11
// with Debian's pycairo crashes after some fifteen ends), so an instance's
// interpreter is reset and kept for the next new instance instead. Its fresh
// state is noted when it is made: the modules it has then, with a copy of
// each one's namespace (__main__, builtins, sys, time... among them), and
// sys's import paths. The reset puts all of that back and drops every module
// imported since (the script's own, cairo's package, the prelude's), so that
// a script meets what a new interpreter would show it. Extension modules stay
// loaded: freeing pycairo's module object crashes the same way.
static const char kFreshStateKey[] = "varnu_python.fresh_state";

static const char kNoteFreshState[] =
    "def _note():\n"
    "    import sys\n"
    "    modules = dict(sys.modules)\n"
    "    spaces = {}\n"
    "    for name, module in modules.items():\n"
    "        space = getattr(module, '__dict__', None)\n"
    "        if type(space) is dict:\n"
    "            spaces[name] = dict(space)\n"
    "    return (modules, spaces, list(sys.path), list(sys.meta_path),\n"
    "            list(sys.path_hooks), dict(sys.path_importer_cache))\n"
    "fresh = _note()\n";

static const char kResetToFreshState[] =
    "def _reset(fresh):\n"
    "    import sys, gc, atexit, _imp\n"
    "    modules, spaces, path, meta_path, path_hooks, importer_cache = fresh\n"
    "    atexit._clear()\n"
    "    suffixes = tuple(_imp.extension_suffixes())\n"
    "    for name, module in list(sys.modules.items()):\n"
    "        origin = getattr(getattr(module, '__spec__', None), 'origin', None)\n"
    "        extension = type(origin) is str and origin.endswith(suffixes)\n"
    "        if name not in modules and not extension:\n"
    "            del sys.modules[name]\n"
    "    sys.modules.update(modules)\n"
    "    for name, saved in spaces.items():\n"
    "        space = modules[name].__dict__\n"
    "        for key in [key for key in space if key not in saved]:\n"
    "            del space[key]\n"
    "        space.update(saved)\n"
    "    sys.stdout = sys.stderr = None\n"
    "    sys.path[:] = path\n"
    "    sys.meta_path[:] = meta_path\n"
    "    sys.path_hooks[:] = path_hooks\n"
    "    sys.path_importer_cache.clear()\n"
    "    sys.path_importer_cache.update(importer_cache)\n"
    "    gc.callbacks.clear()\n"
    "    gc.unfreeze()\n"
    "    gc.collect()\n"
    "    sys.stdout, sys.stderr = spaces['sys']['stdout'], spaces['sys']['stderr']\n"
    "_reset(fresh)\n";

// Runs text in a namespace of its own (not __main__) that holds fresh when
// it is given; the namespace's "fresh" afterwards (a new reference), or null.
static PyObject* runInScratchNamespace(const char* text, PyObject* fresh) {
    PyObject* scratch = PyDict_New();
    PyObject* result = nullptr;
    PyObject* noted = nullptr;
    if (scratch != nullptr && PyDict_SetItemString(scratch, "__builtins__", PyEval_GetBuiltins()) == 0 &&
        (fresh == nullptr || PyDict_SetItemString(scratch, "fresh", fresh) == 0)) {
        result = PyRun_String(text, Py_file_input, scratch, scratch);
    }
    if (result != nullptr) {
        noted = PyDict_GetItemString(scratch, "fresh");  // borrowed
        Py_XINCREF(noted);
    }
    PyErr_Clear();
    Py_XDECREF(result);
    Py_XDECREF(scratch);
    return noted;
}

// With the new interpreter's thread state current; false when its state
// could not be noted (it is then not kept when its instance goes).
static bool noteFreshState() {
    PyObject* interpreter_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject* fresh = interpreter_dict != nullptr ? runInScratchNamespace(kNoteFreshState, nullptr)
                                                  : nullptr;
    bool noted = fresh != nullptr && PyDict_SetItemString(interpreter_dict, kFreshStateKey, fresh) == 0;
    Py_XDECREF(fresh);
    PyErr_Clear();
    return noted;
}

// True when no thread but the idle one has a thread state in the interpreter:
// no frame, no thread a script started (a finished one has deleted its
// state), no watchdog raising a stop.
static bool runsNoThread(PyThreadState* idle) {
    PyInterpreterState* interpreter = PyThreadState_GetInterpreter(idle);
    return PyInterpreterState_ThreadHead(interpreter) == idle && PyThreadState_Next(idle) == nullptr;
}

// With the lock held on the interpreter's idle state: its fresh state put
// back, and the plug-in's own per-interpreter objects (checked context,
// compiled texts, writers, the stop type) dropped, to be made again as in a
// new interpreter. The process's streams are taken away first, so that
// nothing the script's objects print as they go reaches the host. False
// when there was no fresh state to go back to.
static bool resetToFreshState() {
    static const char* const kStreams[] = {"stdout", "stderr"};
    for (const char* stream : kStreams) {
        if (PySys_SetObject(stream, Py_None) < 0) PyErr_Clear();
    }
    PyObject* interpreter_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject* fresh = interpreter_dict != nullptr ? PyDict_GetItemString(interpreter_dict, kFreshStateKey)
                                                  : nullptr;
    if (fresh == nullptr) return false;
    Py_INCREF(fresh);
    PyObject* done = runInScratchNamespace(kResetToFreshState, fresh);
    bool reset = done != nullptr;
    Py_XDECREF(done);
    PyDict_Clear(interpreter_dict);
    if (PyDict_SetItemString(interpreter_dict, kFreshStateKey, fresh) < 0) reset = false;
    Py_DECREF(fresh);
    PyErr_Clear();
    return reset;
}

// With the lock held on the main interpreter's idle state: every released
// interpreter that runs no thread is reset and pooled. The reset runs the
// script's finalisers, which may let the lock go to other threads that change
// the list meanwhile: an entry is found again by its idle state.
static void poolReleasedInterpreters() {
    for (size_t i = 0; i < g_instance_state_count; i++) {
        PyThreadState* idle = g_instance_states[i].idle;
        if (g_instance_states[i].use != kReleased || !runsNoThread(idle)) continue;
        g_instance_states[i].use = kInUse;  // no other thread takes it meanwhile
        PyThreadState_Swap(idle);
        bool reset = resetToFreshState() && runsNoThread(idle);
        PyThreadState_Swap(g_main_idle_state);
        InstanceInterpreter* entry = findInstanceState(idle);
        if (entry != nullptr) entry->use = reset ? kPooled : kReleased;
    }
}

// With the lock held on the main interpreter's idle state: a pooled
// interpreter, now in use, or null.
static PyThreadState* takePooledInterpreter() {
    poolReleasedInterpreters();
    for (size_t i = 0; i < g_instance_state_count; i++) {
        if (g_instance_states[i].use == kPooled && runsNoThread(g_instance_states[i].idle)) {
            g_instance_states[i].use = kInUse;
            return g_instance_states[i].idle;
        }
    }
    return nullptr;
}

void releaseInstanceInterpreter(PyThreadState* idle) {
    if (idle == nullptr) return;
    pthread_mutex_lock(&g_start_lock);
    bool running = g_main_idle_state != nullptr && !g_runtime_ended;
    pthread_mutex_unlock(&g_start_lock);
    if (!running) return;
    PyThreadState* callers = setCallersPythonAside();
    // The reset runs in the released interpreter and may wait for the lock
    // there beside another instance's script thread: every interpreter is
    // served until it is done.
    int serving = serveEveryInterpreter();
    PyEval_RestoreThread(g_main_idle_state);
    InstanceInterpreter* entry = findInstanceState(idle);
    if (entry != nullptr && entry->use == kInUse) entry->use = kReleased;
    poolReleasedInterpreters();
    PyEval_SaveThread();
    endServing(serving);
    giveCallersPythonBack(callers);
}

PyThreadState* newInstanceInterpreter() {
    PyEval_RestoreThread(g_main_idle_state);
    PyThreadState* pooled = takePooledInterpreter();
    if (pooled != nullptr) {
        PyEval_SaveThread();
        return pooled;
    }
    PyThreadState* first = Py_NewInterpreter();
    PyThreadState* idle = nullptr;
    if (first != nullptr) {
        noteFreshState();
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
