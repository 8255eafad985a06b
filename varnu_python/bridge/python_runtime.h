// The embedded Python runtime and the per-instance sub-interpreters.
//
// Between frames no thread state of the plug-in's is current and the
// plug-in holds no interpreter lock. Each interpreter keeps one idle thread
// state for good (Python aborts when a thread state is made for an
// interpreter that has none left); each frame runs on a fresh thread state of
// its own, which is then the one that PyGILState_Ensure finds on this OS
// thread, so that C callbacks (pycairo's) run in the frame's interpreter. A
// thread that has a thread state of its own (from a host that runs Python)
// keeps it registered instead: Python's GIL-state calls know one thread state
// per thread.
#ifndef VARNU_BRIDGE_PYTHON_RUNTIME_H
#define VARNU_BRIDGE_PYTHON_RUNTIME_H

#include <Python.h>

// Starts the runtime once per process, or joins the one the process already
// runs; true when it is running. Safe when two threads reach it at once.
bool startPythonRuntime();

// A frame may be called on a thread that holds the interpreter lock of a
// runtime the process already ran (a host's Python code calling the effect):
// the lock is released for the frame and that thread state handed back,
// else null. Everything else of the frame runs between the two calls.
PyThreadState* setCallersPythonAside();
void giveCallersPythonBack(PyThreadState* callers);

// A sub-interpreter an instance gave back, or a new one, by its idle thread
// state, which is what an instance keeps to name its interpreter; null on
// failure.
PyThreadState* newInstanceInterpreter();

// When an instance goes: its interpreter, named by its idle thread state, is
// put back to the state it was made in and kept for the next new instance.
// One in which a thread the script started still runs is put back later,
// once that thread has finished; one whose thread never finishes is kept
// aside for the process's life.
void releaseInstanceInterpreter(PyThreadState* idle);

// Takes the interpreter lock on a fresh thread state of the interpreter
// that idle belongs to, and returns it (current until leaveInterpreter).
PyThreadState* enterInterpreter(PyThreadState* idle);

// Clears and deletes the frame's thread state and releases the lock.
void leaveInterpreter(PyThreadState* frame_state);

#endif  // VARNU_BRIDGE_PYTHON_RUNTIME_H
