// sys.stdout and sys.stderr of every instance interpreter: two small modules
// whose "write" appends to the running frame's console halves.
#ifndef VARNU_BRIDGE_STREAM_WRITERS_H
#define VARNU_BRIDGE_STREAM_WRITERS_H

#include <Python.h>

// Makes (or finds) both writer modules in the current interpreter, puts
// their methods back and sets them as sys.stdout and sys.stderr; a failure
// leaves the previous stream and puts an error line in the console's stderr
// half.
void installStreamWriters(char* console);

// A new reference to the current interpreter's writer for error reports, or
// null with the error cleared. It writes to the stderr half like the stderr
// writer, but takes any string: what the console cannot show becomes '?'.
PyObject* consoleStdErrWriter();

// Flushes sys.__stdout__ and sys.__stderr__, the process's own streams, so
// that what a script sent to the host's terminal reaches it by the frame's
// end.
void flushProcessStreams();

// Writes reach the console only from the frame's own thread state while it
// runs: a thread that a script started, or code run after the frame has
// left, is discarded. Both are called with the interpreter lock held.
void beginConsoleCapture(PyThreadState* frame_state);
void endConsoleCapture();

#endif  // VARNU_BRIDGE_STREAM_WRITERS_H
