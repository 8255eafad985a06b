// The scripts' cairo.Context: pycairo's class with the methods checked whose
// arguments make cairo abort (an arc with a NaN angle), loop for ever (an
// infinite radius or sweep, a radius too large for the tolerance) or recurse
// until the stack overflows (a NaN tolerance). Non-finite angles, radii and
// tolerances raise ValueError naming the method and the argument; finite
// values beyond what cairo can draw in bounded time are clamped to values
// that draw the same pixels. Valid calls reach pycairo unchanged. On the
// frame's thread it also notices mistakes that draw a wrong frame without
// raising, for the script's hints (script_hints.h).
#ifndef VARNU_BRIDGE_CHECKED_CONTEXT_H
#define VARNU_BRIDGE_CHECKED_CONTEXT_H

#include <Python.h>
#define PYCAIRO_NO_IMPORT
#include <py3cairo.h>

// Once per interpreter, on its first frame whose cairo import succeeds: the
// checked class becomes cairo.Context (and cairo._cairo.Context), so that the
// frame's context and every context a script makes are of it. 0, or -1 with
// the Python error pending.
int installCheckedContext(Pycairo_CAPI_t* table);

#endif  // VARNU_BRIDGE_CHECKED_CONTEXT_H
