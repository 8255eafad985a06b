// The recursion limit, capped by the stack of the thread that runs the
// frame. Python 3.11 does not check the C stack: a limit raised far enough
// lets recursion through C code (repr, attribute hooks, sort keys) overflow
// the host thread's stack.
#ifndef VARNU_BRIDGE_RECURSION_CAP_H
#define VARNU_BRIDGE_RECURSION_CAP_H

#include <Python.h>

// Per interpreter, before any script runs: sys.setrecursionlimit refuses,
// with a ValueError, a limit above what the calling thread's stack takes.
void installRecursionCap();

// At the start of every frame, on the frame's thread: measures the stack
// left below this point and sets the limit to Python's default, or to the
// stack's bound when that is lower.
void resetRecursionLimit();

#endif  // VARNU_BRIDGE_RECURSION_CAP_H
