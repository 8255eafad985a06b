// Runs Python text and script files in __main__'s namespace of the current
// interpreter. Errors, SystemExit included, are printed through sys.stderr
// (sys.excepthook when set) and then dropped: the process goes on, and no
// sys.last_* keeps the frame's objects alive.
#ifndef VARNU_BRIDGE_PYTHON_RUNNER_H
#define VARNU_BRIDGE_PYTHON_RUNNER_H

#include <Python.h>
#include <stdio.h>

// Compiles the whole text as "<string>" and runs it; 0 or -1.
int runPythonString(const char* text);

// Like runPythonString for text that is the same in every frame: compiled on
// its first run in the current interpreter and kept in that interpreter's own
// dictionary (out of the scripts' reach; code objects never pass between
// interpreters), then only run. Tracebacks read as runPythonString's.
int runFixedPythonString(const char* text);

// Compiles the whole file under its path and runs it with __file__ set to
// the path; the file is left open. 0 or -1.
int runPythonFile(FILE* file, const char* path);

// Prints and clears the pending Python error, if any.
void reportPythonError();

#endif  // VARNU_BRIDGE_PYTHON_RUNNER_H
