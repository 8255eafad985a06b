// The one place that reads Python 3.11's private interpreter-lock state.
// Sub-interpreters share one lock, but a thread that waits for it asks only
// its own interpreter's threads to drop it: a thread of another interpreter
// that runs pure Python never hears the request. These calls pass such a
// request on to the interpreter that holds the lock. They follow the layout
// of the Python headers the plug-in was built with; lockLayoutHolds checks
// it against the running library first.
#ifndef VARNU_BRIDGE_LOCK_INTERNALS_H
#define VARNU_BRIDGE_LOCK_INTERNALS_H

#include <Python.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// With the lock held by the calling thread: 1 when the library's lock state
// and interpreter records read as this build lays them out, else 0.
int lockLayoutHolds(void);

// What one look at the lock leaves for the next.
typedef struct {
    unsigned long switch_number;
    uintptr_t holder;
    int idle_looks;  // looks in a row that found the lock free and not passed on
} LockLook;

// One look, never waiting for the interpreter lock itself: when the lock is
// held by a thread of one interpreter and a thread of a served other one
// (with serve_every, of any other) has asked for it, the holder's
// interpreter is asked to drop it. A holder that dropped it on such a request
// waits until another thread takes it; when the lock stays free for a few
// looks that wait is ended, so that a request no thread answers cannot stall
// the holder. Returns 1 when it passed a request on.
int passLockRequestOn(PyInterpreterState* const* served, size_t count, int serve_every,
                      LockLook* look);

#ifdef __cplusplus
}
#endif

#endif  // VARNU_BRIDGE_LOCK_INTERNALS_H
