// C, because Python's private headers compile only as C.
#define Py_BUILD_CORE 1
#include "bridge/lock_internals.h"

#include <internal/pycore_interp.h>
#include <internal/pycore_runtime.h>
#include <pthread.h>

#if PY_VERSION_HEX < 0x030B0000 || PY_VERSION_HEX >= 0x030C0000
#error "the interpreter lock's private layout is known for Python 3.11 only"
#endif

// Looks in a row that find the lock free and not passed on before a holder
// still waiting for a switch is woken.
enum { kIdleLooksBeforeWake = 2 };

int lockLayoutHolds(void) {
    struct _gil_runtime_state* gil = &_PyRuntime.ceval.gil;
    PyThreadState* current = PyThreadState_Get();
    // Each field is compared with what the library itself reports.
    return _Py_atomic_load_relaxed(&gil->locked) == 1 &&
           (PyThreadState*)_Py_atomic_load_relaxed(&gil->last_holder) == current &&
           gil->interval == _PyEval_GetSwitchInterval() &&
           current->interp == PyInterpreterState_Get() &&
           current->interp->ceval.recursion_limit == Py_GetRecursionLimit() &&
           _PyRuntime.interpreters.main == PyInterpreterState_Main();
}

static int asksForTheLock(PyInterpreterState* interp) {
    return _Py_atomic_load_relaxed(&interp->ceval.gil_drop_request) != 0;
}

// What the interpreter's own waiting thread does for its own interpreter:
// the request, then the flag that makes the running thread look at it.
static void askToDrop(PyInterpreterState* interp) {
    _Py_atomic_store_relaxed(&interp->ceval.gil_drop_request, 1);
    _Py_atomic_store_relaxed(&interp->ceval.eval_breaker, 1);
}

// A waiter whose request was dropped makes it again after its next wait.
static void forgetRequest(PyInterpreterState* interp) {
    _Py_atomic_store_relaxed(&interp->ceval.gil_drop_request, 0);
}

// Calls act on every served interpreter; with serve_every, on every one.
static int anyOtherAsks(PyInterpreterState* const* served, size_t count, int serve_every,
                        PyInterpreterState* running) {
    for (size_t i = 0; i < count; i++) {
        if (served[i] != running && asksForTheLock(served[i])) return 1;
    }
    if (serve_every) {
        PyInterpreterState* interp = _PyRuntime.interpreters.head;
        for (; interp != NULL; interp = interp->next) {
            if (interp != running && asksForTheLock(interp)) return 1;
        }
    }
    return 0;
}

static void forgetRequests(PyInterpreterState* const* served, size_t count, int serve_every) {
    for (size_t i = 0; i < count; i++) forgetRequest(served[i]);
    if (serve_every) {
        PyInterpreterState* interp = _PyRuntime.interpreters.head;
        for (; interp != NULL; interp = interp->next) {
            forgetRequest(interp);
        }
    }
}

int passLockRequestOn(PyInterpreterState* const* served, size_t count, int serve_every,
                      LockLook* look) {
    struct _gil_runtime_state* gil = &_PyRuntime.ceval.gil;
    int passed = 0, wake = 0;
    // The list's own lock keeps every interpreter on it alive; the lock's
    // mutex keeps the lock from changing hands, so that the holder read here
    // is alive and holds it. Neither is held by Python while it takes the
    // other.
    if (serve_every) PyThread_acquire_lock(_PyRuntime.interpreters.mutex, WAIT_LOCK);
    pthread_mutex_lock(&gil->mutex);
    uintptr_t holder = _Py_atomic_load_relaxed(&gil->last_holder);
    int locked = _Py_atomic_load_relaxed(&gil->locked);
    if (locked == 1 && holder != 0) {
        PyInterpreterState* running = ((PyThreadState*)holder)->interp;
        if (anyOtherAsks(served, count, serve_every, running)) {
            askToDrop(running);
            passed = 1;
        }
        look->idle_looks = 0;
    } else if (locked == 0 && holder == look->holder && gil->switch_number == look->switch_number) {
        // Free and not taken: no thread waits, so what requests are left
        // have no one behind them, and a holder that dropped the lock on one
        // would wait for a taker for ever.
        if (++look->idle_looks >= kIdleLooksBeforeWake) {
            forgetRequests(served, count, serve_every);
            wake = 1;
            look->idle_looks = 0;
        }
    } else {
        look->idle_looks = 0;
    }
    look->holder = holder;
    look->switch_number = gil->switch_number;
    pthread_mutex_unlock(&gil->mutex);
    if (serve_every) PyThread_release_lock(_PyRuntime.interpreters.mutex);
    if (wake) {
        pthread_mutex_lock(&gil->switch_mutex);
        pthread_cond_broadcast(&gil->switch_cond);
        pthread_mutex_unlock(&gil->switch_mutex);
    }
    return passed;
}
