// The interpreter lock passes to a waiting frame however other instances'
// threads run. In Python 3.11 a thread that waits for the lock asks only the
// threads of its own interpreter to drop it; a script thread of another
// instance that runs pure Python never hears it and keeps the lock for ever.
// While a frame runs, or a thread of the plug-in waits for the lock, its
// interpreter is "served": one helper thread for the process looks at the
// lock every couple of milliseconds and passes a served interpreter's
// request on to whichever interpreter holds the lock, so that a waiting
// frame gets the lock within about the switch interval. The helper never
// takes the interpreter lock; it sleeps while nothing is served.
#ifndef VARNU_BRIDGE_LOCK_HANDOFF_H
#define VARNU_BRIDGE_LOCK_HANDOFF_H

#include <Python.h>

// Serves the interpreter's waiters until endServing(serving); returns the
// handle to give back (negative when nothing could be served: too many at
// once, or a Python whose private lock layout differs from the build's).
int serveInterpreter(PyInterpreterState* interp);
// Serves the waiters of every interpreter, for a thread that makes an
// interpreter (which waits for the lock in the interpreter it is making).
// Every instance's script threads then share the lock with it, as threads
// of one interpreter do.
int serveEveryInterpreter();
void endServing(int serving);

// PyEval_RestoreThread, with the thread state's interpreter served while
// it waits.
void takeInterpreterLock(PyThreadState* state);

#endif  // VARNU_BRIDGE_LOCK_HANDOFF_H
