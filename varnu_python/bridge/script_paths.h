// Paths handed to Python as values: str objects decoded with the file
// system's encoding and its surrogateescape handler, so that a folder of
// any bytes (a quote, a backslash, a line end, a name that is not UTF-8)
// reaches the script as the os module would name it. Errors are printed to
// the stderr half and dropped.
#ifndef VARNU_BRIDGE_SCRIPT_PATHS_H
#define VARNU_BRIDGE_SCRIPT_PATHS_H

#include <Python.h>

// Appends folder to sys.path unless it is there already.
void addFolderToSysPath(const char* folder);

// Puts folder at the head of sys.path, once: later copies are removed.
void putFolderFirstOnSysPath(const char* folder);

// _vrpy_context.script_path = path, when main holds a context.
void setContextScriptPath(PyObject* main_module, const char* path);

#endif  // VARNU_BRIDGE_SCRIPT_PATHS_H
