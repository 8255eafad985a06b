// Runs Python text and script files in __main__'s namespace of the current
// interpreter. Errors, SystemExit included, are printed through sys.stderr
// (sys.excepthook when set) and then dropped: the process goes on, and no
// sys.last_* keeps the frame's objects alive.
#ifndef VARNU_BRIDGE_PYTHON_RUNNER_H
#define VARNU_BRIDGE_PYTHON_RUNNER_H

#include <Python.h>
#include <stdint.h>
#include <stdio.h>

// Compiles the whole text as "<string>" and runs it; 0 or -1.
int runPythonString(const char* text);

// Like runPythonString for text that is the same in every frame: compiled on
// its first run in the current interpreter and kept in that interpreter's own
// dictionary (out of the scripts' reach; code objects never pass between
// interpreters), then only run. Tracebacks read as runPythonString's.
int runFixedPythonString(const char* text);

// Runs text made of top-level statements as runPythonString would, for a
// block that differs from the one run before it in this interpreter only in
// some statements (the frame's statements: the time changes every frame,
// other values when they are animated). Each statement is compiled on its
// own, at its own line of "<string>", and the code of a statement that
// reads as the same statement of the block before is run again instead of
// compiled anew. A text that does not compile is run whole by
// runPythonString, so that it is reported exactly as before. 0 or -1.
int runStatementBlock(const char* text);

// Statements runStatementBlock has compiled so far, in every interpreter;
// for tests.
uint64_t statementsCompiled();

// Compiles the whole file under its path and runs it with __file__ set to
// the path; the file is left open. 0 or -1.
int runPythonFile(FILE* file, const char* path);

// Prints and clears the pending Python error, if any.
void reportPythonError();

#endif  // VARNU_BRIDGE_PYTHON_RUNNER_H
