// The embedded Python runtime and the per-instance sub-interpreters.
//
// Between frames no thread state is current and the interpreter lock is
// free. Each interpreter keeps one idle thread state for good (Python aborts
// when a thread state is made for an interpreter that has none left); each
// frame runs on a fresh thread state of its own, which is then the one that
// PyGILState_Ensure finds on this OS thread, so that C callbacks (pycairo's)
// run in the frame's interpreter.
#ifndef VARNU_BRIDGE_PYTHON_RUNTIME_H
#define VARNU_BRIDGE_PYTHON_RUNTIME_H

#include <Python.h>

// Starts the runtime once per process; true when it is running.
bool startPythonRuntime();

// Makes a new sub-interpreter and returns its idle thread state, which is
// what an instance keeps to name its interpreter; null on failure.
PyThreadState* newInstanceInterpreter();

// Takes the interpreter lock on a fresh thread state of the interpreter
// that idle belongs to, and returns it (current until leaveInterpreter).
PyThreadState* enterInterpreter(PyThreadState* idle);

// Clears and deletes the frame's thread state and releases the lock.
void leaveInterpreter(PyThreadState* frame_state);

#endif  // VARNU_BRIDGE_PYTHON_RUNTIME_H
