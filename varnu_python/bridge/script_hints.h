// Hints for script mistakes that draw a wrong frame without raising: a
// colour given as 0..255, a layer drawn at the downsample's fraction of its
// size, a frame whose shapes all lie outside it, a surface drawn onto
// itself. The checked cairo.Context finds them; this file says each kind
// once per script ("hint: ..." in the stderr half) and never changes what is
// drawn. What was said is kept per interpreter and forgotten when the
// script file changes (another path, or the file edited). A script turns
// them off with a module-level `VRPY_HINTS = False`, a host with
// VARNU_HINTS=0 in the environment.
#ifndef VARNU_BRIDGE_SCRIPT_HINTS_H
#define VARNU_BRIDGE_SCRIPT_HINTS_H

#include <Python.h>
#include <cairo.h>

enum ScriptHint {
    kHintColourRange,
    kHintLayerScale,
    kHintOutsideFrame,
    kHintOwnTarget,
    kScriptHintCount
};

enum { kHintLayerCount = 4 };

// What the checks need of one frame, given by the frame's code.
struct FrameHintFacts {
    const char* script_path;  // the file read, as tracebacks name it
    cairo_surface_t* output;  // null when there is none
    cairo_surface_t* layers[kHintLayerCount];
    double downsample_x, downsample_y;
};

// Reads VARNU_HINTS once, at global set-up: "0" or "off" turns the hints
// off, "1" or "on" leaves them on; another value leaves them on and says so
// in one line on stderr.
void loadHintSwitch();

// In the frame's interpreter, around the script's run on the frame's thread.
// endFrameHints says what only the whole frame shows (its shapes all
// outside it), when the script ran to its end: one that raised may not
// have drawn the rest.
void beginFrameHints(const FrameHintFacts* facts);
void endFrameHints(bool script_finished);

// The frame running on this thread while a hint of this kind may still be
// said, else null: the checks cost nothing once their kind was said.
struct FrameHints;
FrameHints* openHint(ScriptHint kind);
const FrameHintFacts* hintFacts(const FrameHints* frame);

// Says the hint ("hint: " and the text) unless the script turned hints off;
// either way its kind is not said again for this script.
void sayHint(FrameHints* frame, ScriptHint kind, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A filled or stroked shape on the frame's output, its extents in output
// pixels (a box that may be larger than the shape, never smaller).
void noteShape(FrameHints* frame, const char* method, double x1, double y1, double x2, double y2);
// Something else drawn on the frame's output (a paint, a mask, text).
void noteDrawnInside(FrameHints* frame);

// Whether the script's file mentions the downsample at all (read once per
// script): a script that does is taken to handle it.
bool scriptMentionsDownsample(FrameHints* frame);

#endif  // VARNU_BRIDGE_SCRIPT_HINTS_H
