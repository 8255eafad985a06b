#include "bridge/frame_watchdog.h"

#include <frameobject.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "bridge/console.h"
#include "bridge/python_runner.h"

#ifndef VARNU_FRAME_TIME_LIMIT_DEFAULT
#error "VARNU_FRAME_TIME_LIMIT_DEFAULT must give the built-in frame time limit in seconds"
#endif

namespace {

constexpr double kLimitMaximum = 1e6;  // seconds; far beyond any frame, well inside the clock's range
constexpr char kLimitVariable[] = "VARNU_FRAME_TIME_LIMIT";
constexpr char kStopTypeKey[] = "varnu_python.frame_time_limit";
constexpr char kStopTypeName[] = "vrpy_frame_time_limit";

std::atomic<double> g_limit{VARNU_FRAME_TIME_LIMIT_DEFAULT};
char g_stop_message[128] = "";  // the stop's text, made with the limit

// The watch of the frame running on this thread, for the stop's constructor
// and the line tracer, which run on the frame's thread.
thread_local FrameWatch* t_watch = nullptr;

// "0", "10", "2.5", ".5": digits with at most one point, nothing else.
bool readSeconds(const char* text, double* seconds) {
    bool digit = false, point = false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c >= '0' && *c <= '9') {
            digit = true;
        } else if (*c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digit) return false;
    *seconds = strtod(text, nullptr);
    return *seconds <= kLimitMaximum;
}

WatchClock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<WatchClock::duration>(std::chrono::duration<double>(seconds));
}

// The line tracer of a frame past its second limit: every line and call
// raises the stop, so that no handler can keep the script going.
int stopEveryLine(PyObject* stop_type, PyFrameObject*, int what, PyObject*) {
    FrameWatch* watch = t_watch;
    if (watch == nullptr || !watch->hard.load(std::memory_order_relaxed)) return 0;
    if (what != PyTrace_LINE && what != PyTrace_CALL) return 0;
    PyErr_SetNone(stop_type);
    return -1;
}

void formatStopMessage(double seconds) {
    snprintf(g_stop_message, sizeof g_stop_message,
             "frame time limit of %g s passed: the script was stopped", seconds);
}

// vrpy_frame_time_limit.__init__, in C so that it runs no line of Python: it
// runs on the frame's thread when the stop lands, and past the second limit
// installs the line tracer there.
PyObject* stopInit(PyObject* self, PyObject* args, PyObject* keywords) {
    PyObject* own_args = PyTuple_GET_SIZE(args) == 0 ? Py_BuildValue("(s)", g_stop_message)
                                                     : Py_NewRef(args);
    if (own_args == nullptr) return nullptr;
    int status = ((PyTypeObject*)PyExc_BaseException)->tp_init(self, own_args, keywords);
    Py_DECREF(own_args);
    if (status < 0) return nullptr;
    FrameWatch* watch = t_watch;
    if (watch != nullptr && watch->hard.load(std::memory_order_relaxed)) {
        PyEval_SetTrace(stopEveryLine, (PyObject*)Py_TYPE(self));
    }
    Py_RETURN_NONE;
}

PyMethodDef kStopInitDef = {"__init__", (PyCFunction)(void (*)(void))stopInit,
                            METH_VARARGS | METH_KEYWORDS, nullptr};

// The current interpreter's stop type (borrowed), made on first use and kept
// in the interpreter's own dictionary, out of the scripts' reach. Its name
// reads plainly in a traceback (module __main__).
PyObject* stopType() {
    PyObject* interpreter_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (interpreter_dict == nullptr) return nullptr;
    PyObject* type = PyDict_GetItemString(interpreter_dict, kStopTypeKey);  // borrowed
    if (type != nullptr) return type;
    PyObject* init = PyDescr_NewMethod((PyTypeObject*)PyExc_BaseException, &kStopInitDef);
    PyObject* namespace_dict = init != nullptr ? Py_BuildValue("{sssN}", "__module__", "__main__",
                                                               "__init__", init)
                                               : nullptr;
    if (namespace_dict != nullptr) {
        type = PyObject_CallFunction((PyObject*)&PyType_Type, "s(O)O", kStopTypeName,
                                     PyExc_BaseException, namespace_dict);
        Py_DECREF(namespace_dict);
    }
    if (type == nullptr) return nullptr;
    int stored = PyDict_SetItemString(interpreter_dict, kStopTypeKey, type);
    Py_DECREF(type);  // the interpreter's dictionary holds it now
    return stored < 0 ? nullptr : type;
}

// The watchdog: its thread, and the list of the frames it watches. Made once
// and never destroyed, so that nothing is torn down under the thread at exit;
// the thread itself is ended at exit (see endWatchdogAtExit).
struct Watchdog {
    std::mutex lock;  // guards the list and every watch on it
    std::condition_variable wake;
    FrameWatch* watches = nullptr;
    unsigned long long serials = 0;
    bool running = false;
    bool stopping = false;  // the process is exiting
    bool stopped = false;   // the thread has left its loop
    std::thread thread;
};

Watchdog& watchdog() {
    static Watchdog* dog = new Watchdog;
    return *dog;
}

FrameWatch* findWatch(Watchdog& dog, unsigned long long serial) {
    for (FrameWatch* watch = dog.watches; watch != nullptr; watch = watch->next) {
        if (watch->serial == serial) return watch;
    }
    return nullptr;
}

// What a due stop needs once the watchdog's lock is let go: the watch itself
// may leave the list meanwhile.
struct DueStop {
    unsigned long long serial;
    unsigned phase;
    PyInterpreterState* interpreter;  // interpreters are never finalised
};

// On the watchdog's thread, which holds no lock of the interpreter until
// here: a thread state of the frame's interpreter of its own, the lock, the
// stop raised in the frame's thread state unless the frame left the watch or
// moved on, and everything given back.
void raiseStop(Watchdog& dog, const DueStop& due) {
    PyThreadState* state = PyThreadState_New(due.interpreter);
    if (state == nullptr) return;
    PyEval_RestoreThread(state);
    {
        std::lock_guard<std::mutex> hold(dog.lock);
        FrameWatch* watch = findWatch(dog, due.serial);
        if (watch != nullptr && watch->phase == due.phase) {
            if (WatchClock::now() >= watch->hard_stop) {
                watch->hard.store(true, std::memory_order_relaxed);
            }
            PyThreadState_SetAsyncExc(watch->thread_id, watch->stop_type);
            ++watch->stops;
        }
    }
    PyThreadState_Clear(state);
    PyThreadState_DeleteCurrent();
}

void watchFrames(Watchdog* dog) {
    std::unique_lock<std::mutex> hold(dog->lock);
    while (!dog->stopping) {
        FrameWatch* first = dog->watches;
        for (FrameWatch* watch = dog->watches; watch != nullptr; watch = watch->next) {
            if (watch->next_stop < first->next_stop) first = watch;
        }
        if (first == nullptr) {
            dog->wake.wait(hold);
            continue;
        }
        WatchClock::time_point due = first->next_stop;
        if (WatchClock::now() < due) {
            dog->wake.wait_until(hold, due);
            continue;  // woken early, a watch came or went, or due: look again
        }
        first->next_stop = due + first->repeat;
        DueStop stop = {first->serial, first->phase, first->interpreter};
        hold.unlock();
        raiseStop(*dog, stop);
        hold.lock();
    }
    dog->stopped = true;
    dog->wake.notify_all();
}

// At exit the thread is ended and joined, so that no thread of the plug-in's
// runs while the process's own exit handlers (a leak checker's among them)
// look at its threads. A frame that holds the interpreter lock on another
// thread at exit could keep it in raiseStop: then it is left, never waited
// for without bound.
void endWatchdogAtExit() {
    Watchdog& dog = watchdog();
    std::unique_lock<std::mutex> hold(dog.lock);
    dog.stopping = true;
    dog.wake.notify_all();
    bool ended = dog.wake.wait_for(hold, std::chrono::milliseconds(500), [&] { return dog.stopped; });
    hold.unlock();
    if (ended) dog.thread.join();
    else dog.thread.detach();
}

// Under the watchdog's lock: its thread, started once. False when it cannot be.
bool runWatchdog(Watchdog& dog) {
    if (dog.running) return true;
    if (dog.stopping) return false;
    try {
        dog.thread = std::thread(watchFrames, &dog);
        dog.running = true;
    } catch (...) {
        return false;
    }
    atexit(endWatchdogAtExit);
    return true;
}

// Between two of its stops a script that keeps going gets a second at most,
// less for short limits.
WatchClock::duration repeatFor(double limit) { return toDuration(fmin(1.0, limit / 4)); }

// A stop raised but not landed yet is landed on a statement of its own and
// dropped. Taking it back instead (raising "nothing") would leave the
// interpreter's check for stops switched on for good, which 3.11 turns into
// an endless loop under a tracer.
void landPendingStop(FrameWatch* watch) {
    if (watch->stops == 0) return;  // nothing was raised: nothing can be pending
    PyObject* code = Py_CompileString("pass\n", "<frame time limit>", Py_file_input);
    PyObject* globals = code != nullptr ? PyDict_New() : nullptr;
    PyObject* result = globals != nullptr ? PyEval_EvalCode(code, globals, globals) : nullptr;
    if (result == nullptr && PyErr_ExceptionMatches(watch->stop_type)) PyErr_Clear();
    if (result == nullptr && PyErr_Occurred()) reportPythonError();
    Py_XDECREF(result);
    Py_XDECREF(globals);
    Py_XDECREF(code);
}

}  // namespace

void loadFrameTimeLimit() {
    double seconds = VARNU_FRAME_TIME_LIMIT_DEFAULT;
    const char* text = getenv(kLimitVariable);
    if (text != nullptr && !readSeconds(text, &seconds)) {
        seconds = VARNU_FRAME_TIME_LIMIT_DEFAULT;
        fprintf(stderr,
                "varnu python: %s=\"%.40s\" is not a number of seconds from 0 to %g; "
                "the frame time limit stays %g s\n",
                kLimitVariable, text, kLimitMaximum, seconds);
    }
    g_limit.store(seconds);
    formatStopMessage(seconds);
}

double frameTimeLimit() { return g_limit.load(); }

void startFrameWatch(FrameWatch* watch, char* stderr_half) {
    double limit = frameTimeLimit();
    if (!(limit > 0)) return;
    if (g_stop_message[0] == '\0') formatStopMessage(limit);  // no global set-up came first
    watch->stop_type = stopType();
    if (watch->stop_type == nullptr) {
        reportPythonError();
        return;
    }
    WatchClock::time_point now = WatchClock::now();
    watch->interpreter = PyInterpreterState_Get();
    watch->thread_id = PyThread_get_thread_ident();
    watch->next_stop = now + toDuration(limit);
    watch->hard_stop = now + toDuration(limit * 1.5);  // from then on every line raises it
    watch->repeat = repeatFor(limit);
    Watchdog& dog = watchdog();
    {
        std::lock_guard<std::mutex> hold(dog.lock);
        if (runWatchdog(dog)) {
            watch->serial = ++dog.serials;
            watch->next = dog.watches;
            dog.watches = watch;
            watch->watched = true;
        }
    }
    if (!watch->watched) {
        writeToTextBuffer(stderr_half, "Error: the frame time limit's watchdog could not start; "
                                       "this frame runs without a limit\n");
        return;
    }
    t_watch = watch;
    dog.wake.notify_one();
}

void settleFrameWatch(FrameWatch* watch) {
    if (!watch->watched) return;
    Watchdog& dog = watchdog();
    {
        std::lock_guard<std::mutex> hold(dog.lock);
        ++watch->phase;
        WatchClock::time_point now = WatchClock::now();
        watch->next_stop = now + watch->repeat;
        watch->hard_stop = now + 2 * watch->repeat;
        watch->hard.store(false, std::memory_order_relaxed);
    }
    dog.wake.notify_one();
    landPendingStop(watch);
}

void stopFrameWatch(FrameWatch* watch) {
    if (!watch->watched) return;
    Watchdog& dog = watchdog();
    {
        std::lock_guard<std::mutex> hold(dog.lock);
        FrameWatch** link = &dog.watches;
        while (*link != watch) link = &(*link)->next;
        *link = watch->next;
        watch->watched = false;
    }
    t_watch = nullptr;
    watch->hard.store(false, std::memory_order_relaxed);
    landPendingStop(watch);
}
// Sleeps of more than a slice are cut into slices, so that a stop lands
// between them; what the original refuses (negative, NaN, not a number, too
// long for its clock) still goes to it whole, so its errors are unchanged.
static const char kSlicedSleep[] =
    "def _vrpy_slice_sleep():\n"
    "    import time\n"
    "    whole_sleep = time.sleep\n"
    "    monotonic = time.monotonic\n"
    "    def sleep(seconds):\n"
    "        try:\n"
    "            whole = not 0.05 < seconds < 9e9\n"
    "        except TypeError:\n"
    "            whole = True\n"
    "        if whole:\n"
    "            return whole_sleep(seconds)\n"
    "        end = monotonic() + seconds\n"
    "        left = seconds\n"
    "        while left > 0:\n"
    "            whole_sleep(min(left, 0.05))\n"
    "            left = end - monotonic()\n"
    "    sleep.__qualname__ = 'sleep'\n"
    "    sleep.__module__ = 'time'\n"
    "    sleep.__doc__ = whole_sleep.__doc__\n"
    "    time.sleep = sleep\n"
    "_vrpy_slice_sleep()\n"
    "del _vrpy_slice_sleep\n";

void installSlicedSleep() { runPythonString(kSlicedSleep); }
