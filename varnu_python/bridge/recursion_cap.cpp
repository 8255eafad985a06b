#include "bridge/recursion_cap.h"

#include <pthread.h>
#include <stdint.h>

#include "bridge/python_runner.h"

namespace {

constexpr int kDefaultLimit = 1000;  // Python's own default
// C stack one unit of the recursion limit may take. Measured with Debian's
// Python 3.11: some 200 bytes through repr, some 430 through __getattr__ and
// 2600 through sorted with a Python function as the key (the worst path
// found, its merge state lives on the stack); the rest is a margin.
constexpr uintptr_t kStackPerLevel = 4096;
// What the bridge, cairo and the traceback printer need below the deepest
// script frame.
constexpr uintptr_t kStackReserve = 128 * 1024;

// The bound measured at the start of the frame running on this thread; 0 on
// threads the script started, which measure when they ask.
thread_local int t_frame_bound = 0;

// The lowest address of this thread's stack, asked for once per thread (for
// the main thread the C library reads /proc/self/maps: some 30 us); 1 when
// it cannot be had.
thread_local uintptr_t t_stack_low = 0;

uintptr_t stackLow() {
    if (t_stack_low != 0) return t_stack_low;
    t_stack_low = 1;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return t_stack_low;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low != nullptr) {
        t_stack_low = (uintptr_t)low;
    }
    pthread_attr_destroy(&attributes);
    return t_stack_low;
}

// The recursion limit the stack below the caller takes, at least 1.
int stackBound() {
    uintptr_t bottom = stackLow();
    if (bottom == 1) return kDefaultLimit;
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    if (here <= bottom + kStackReserve + kStackPerLevel) return 1;
    uintptr_t levels = (here - bottom - kStackReserve) / kStackPerLevel;
    return levels > (uintptr_t)INT32_MAX ? INT32_MAX : (int)levels;
}

int currentBound() { return t_frame_bound > 0 ? t_frame_bound : stackBound(); }

// sys.setrecursionlimit in front of the original, which it holds as self.
PyObject* cappedSetRecursionLimit(PyObject* original, PyObject* limit) {
    if (PyLong_Check(limit)) {
        int overflow = 0;
        long wanted = PyLong_AsLongAndOverflow(limit, &overflow);
        int bound = currentBound();
        if (overflow > 0 || (wanted > bound && !PyErr_Occurred())) {
            return PyErr_Format(PyExc_ValueError,
                                "sys.setrecursionlimit(%S): this thread's stack takes a limit "
                                "of at most %d",
                                limit, bound);
        }
        if (PyErr_Occurred()) return nullptr;
    }
    return PyObject_CallOneArg(original, limit);  // its own checks and errors
}

PyMethodDef kCappedDef = {"setrecursionlimit", (PyCFunction)cappedSetRecursionLimit, METH_O,
                          "setrecursionlimit(limit): as the original, but refuses a limit "
                          "above what this thread's stack takes."};

}  // namespace

void installRecursionCap() {
    PyObject* sys_module = PyImport_ImportModule("sys");
    PyObject* original = sys_module != nullptr
                             ? PyObject_GetAttrString(sys_module, "setrecursionlimit")
                             : nullptr;
    PyObject* capped = original != nullptr ? PyCFunction_NewEx(&kCappedDef, original, sys_module)
                                           : nullptr;
    if (capped == nullptr || PyObject_SetAttrString(sys_module, "setrecursionlimit", capped) < 0) {
        reportPythonError();
    }
    Py_XDECREF(capped);
    Py_XDECREF(original);
    Py_XDECREF(sys_module);
}

void resetRecursionLimit() {
    t_frame_bound = stackBound();
    Py_SetRecursionLimit(t_frame_bound < kDefaultLimit ? t_frame_bound : kDefaultLimit);
}
