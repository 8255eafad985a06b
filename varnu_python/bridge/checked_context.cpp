#include "bridge/checked_context.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "bridge/script_hints.h"

namespace {

constexpr char kCheckedTypeKey[] = "varnu_python.checked_context";
constexpr double kTurn = 2 * M_PI;
// Sweeps beyond this many turns cost cairo time that grows with the square
// of the turns (4096 turns fill in seconds); more turns than this draw the
// same pixels as this many of the same parity.
constexpr double kMostTurns = 64;
// The largest radius, and half line width, in device units per unit of
// tolerance: cairo's segment and pen vertex counts grow without bound past
// it. At the least tolerance cairo takes (1/256) it is still twice the
// range of cairo's fixed-point coordinates, so nothing drawable is clamped.
constexpr double kMostDeviceSpan = 4294967296.0;

enum BaseMethod { kArc, kArcNegative, kSetTolerance, kStroke, kStrokePreserve, kStrokeExtents,
                  kInStroke, kSetSourceRgb, kSetSourceRgba, kSetSource, kSetSourceSurface, kFill,
                  kFillPreserve, kPaint, kPaintWithAlpha, kMask, kMaskSurface, kShowText,
                  kShowGlyphs, kBaseMethodCount };
const char* const kBaseMethodNames[kBaseMethodCount] = {
    "arc", "arc_negative", "set_tolerance", "stroke", "stroke_preserve", "stroke_extents",
    "in_stroke", "set_source_rgb", "set_source_rgba", "set_source", "set_source_surface", "fill",
    "fill_preserve", "paint", "paint_with_alpha", "mask", "mask_surface", "show_text",
    "show_glyphs"};

// pycairo's own methods. Its classes are static and shared by every
// interpreter, and so are their method descriptors.
PyObject* g_base_methods[kBaseMethodCount];

bool fetchBaseMethods(PyTypeObject* base) {
    for (int n = 0; n < kBaseMethodCount; ++n) {
        if (g_base_methods[n] != nullptr) continue;
        g_base_methods[n] = PyObject_GetAttrString((PyObject*)base, kBaseMethodNames[n]);
        if (g_base_methods[n] == nullptr) return false;
    }
    return true;
}

PyObject* callBase(int which, PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    PyObject* stack[8];
    if (nargs < 8) {
        stack[0] = self;
        for (Py_ssize_t n = 0; n < nargs; ++n) stack[n + 1] = args[n];
        return PyObject_Vectorcall(g_base_methods[which], stack, (size_t)nargs + 1, nullptr);
    }
    PyObject* tuple = PyTuple_New(nargs + 1);  // many arguments: pycairo refuses them itself
    if (tuple == nullptr) return nullptr;
    PyTuple_SET_ITEM(tuple, 0, Py_NewRef(self));
    for (Py_ssize_t n = 0; n < nargs; ++n) PyTuple_SET_ITEM(tuple, n + 1, Py_NewRef(args[n]));
    PyObject* result = PyObject_Call(g_base_methods[which], tuple, nullptr);
    Py_DECREF(tuple);
    return result;
}

// The numbers as pycairo reads them ("d"); false, and no error pending, when
// any is not one, so that pycairo refuses it with its own words.
bool readNumbers(PyObject* const* args, Py_ssize_t count, double* values) {
    for (Py_ssize_t n = 0; n < count; ++n) {
        values[n] = PyFloat_AsDouble(args[n]);
        if (values[n] == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
    }
    return true;
}

PyObject* refuseNonFinite(const char* method, const char* argument, double value) {
    PyObject* shown = PyFloat_FromDouble(value);
    if (shown == nullptr) return nullptr;
    PyErr_Format(PyExc_ValueError, "Context.%s(): %s must be a finite number, not %R", method,
                 argument, shown);
    Py_DECREF(shown);
    return nullptr;
}

cairo_t* contextOf(PyObject* self) { return ((PycairoContext*)self)->ctx; }

// How far one user unit reaches in device units at most: the largest
// singular value of the user-to-device matrix, computed as cairo computes
// it, so that it overflows where cairo's does.
double deviceStretch(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double columns_x = m.xx * m.xx + m.yx * m.yx;
    double columns_y = m.xy * m.xy + m.yy * m.yy;
    double mean = 0.5 * (columns_x + columns_y);
    double half_difference = 0.5 * (columns_x - columns_y);
    double cross = m.xx * m.xy + m.yx * m.yy;
    return sqrt(mean + hypot(half_difference, cross));
}

// The largest user-space span (a radius, half a line width) that cairo
// draws in bounded time with the context's matrix and tolerance; 0 when the
// matrix is so large that any span overflows.
double mostUserSpan(cairo_t* cr) {
    double stretch = deviceStretch(cr);
    double span = cairo_get_tolerance(cr) * kMostDeviceSpan / stretch;
    return isfinite(stretch) && span >= 0 ? span : 0.0;
}

// Cuts a sweep of more than kMostTurns whole turns to kMostTurns or one
// fewer, keeping the parity of the turns and the end's place on the circle.
// cairo itself brings an arc's end that lies before its start within one
// turn, so only sweeps in the arc's own direction can be long.
bool clampSweep(double angle1, double* angle2, bool negative) {
    double sweep = negative ? angle1 - *angle2 : *angle2 - angle1;
    if (!(sweep > kMostTurns * kTurn)) return false;
    double whole = floor(sweep / kTurn);
    double rest = fmod(sweep, kTurn);
    double odd = isfinite(whole) ? fmod(whole, 2.0) : 0.0;
    if (!isfinite(rest)) rest = 0.0;  // two finite angles whose difference overflows
    double kept = fmod(kMostTurns, 2.0) == odd ? kMostTurns : kMostTurns - 1;
    double clamped = kept * kTurn + rest;
    *angle2 = negative ? angle1 - clamped : angle1 + clamped;
    return true;
}

PyObject* checkedArc(PyObject* self, PyObject* const* args, Py_ssize_t nargs, bool negative) {
    const int which = negative ? kArcNegative : kArc;
    const char* method = kBaseMethodNames[which];
    double v[5];
    if (nargs != 5 || !readNumbers(args, 5, v)) return callBase(which, self, args, nargs);
    static const char* const names[5] = {"xc", "yc", "radius", "angle1", "angle2"};
    for (int n = 2; n < 5; ++n) {
        if (!isfinite(v[n])) return refuseNonFinite(method, names[n], v[n]);
    }
    cairo_t* cr = contextOf(self);
    bool changed = clampSweep(v[3], &v[4], negative);
    double most = mostUserSpan(cr);
    if (fabs(v[2]) > most) {
        v[2] = copysign(most, v[2]);
        changed = true;
    }
    if (!changed) return callBase(which, self, args, nargs);
    PyObject* clamped[5] = {Py_NewRef(args[0]), Py_NewRef(args[1]), PyFloat_FromDouble(v[2]),
                            Py_NewRef(args[3]), PyFloat_FromDouble(v[4])};
    PyObject* result = clamped[2] != nullptr && clamped[4] != nullptr
                           ? callBase(which, self, clamped, 5)
                           : nullptr;
    for (PyObject* value : clamped) Py_XDECREF(value);
    return result;
}

PyObject* arc(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedArc(self, args, nargs, false);
}

PyObject* arcNegative(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedArc(self, args, nargs, true);
}

// cairo raises a tolerance below its minimum to the minimum, but takes NaN,
// with which flattening a curve recurses until the stack overflows.
PyObject* setTolerance(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    double tolerance;
    if (nargs == 1 && readNumbers(args, 1, &tolerance) && !isfinite(tolerance)) {
        return refuseNonFinite("set_tolerance", "tolerance", tolerance);
    }
    return callBase(kSetTolerance, self, args, nargs);
}

// ---- Hints: what the calls below notice never changes what they draw ----

// The frame's hints of this kind when cr draws on the frame's output as
// cairo's device space maps it (no device offset or scale of the script's).
FrameHints* outputHint(cairo_t* cr, ScriptHint kind) {
    FrameHints* frame = openHint(kind);
    if (frame == nullptr) return nullptr;
    cairo_surface_t* output = hintFacts(frame)->output;
    if (output == nullptr || cairo_get_target(cr) != output) return nullptr;
    double x_offset, y_offset, x_scale, y_scale;
    cairo_surface_get_device_offset(output, &x_offset, &y_offset);
    cairo_surface_get_device_scale(output, &x_scale, &y_scale);
    bool plain = x_offset == 0 && y_offset == 0 && x_scale == 1 && y_scale == 1;
    return plain ? frame : nullptr;
}

// The path's extents in device space, widened by how far a stroke reaches
// beyond it: a box that holds all that is drawn, perhaps more.
void noteDrawnShape(cairo_t* cr, int which) {
    FrameHints* frame = outputHint(cr, kHintOutsideFrame);
    if (frame == nullptr || !cairo_has_current_point(cr)) return;
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    bool stroked = which == kStroke || which == kStrokePreserve;
    if (!stroked && (x1 == x2 || y1 == y2)) return;  // a fill of no area draws nothing anywhere
    double corners[4][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
    double box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (auto& corner : corners) {
        cairo_user_to_device(cr, &corner[0], &corner[1]);
        box[0] = fmin(box[0], corner[0]);
        box[1] = fmin(box[1], corner[1]);
        box[2] = fmax(box[2], corner[0]);
        box[3] = fmax(box[3], corner[1]);
    }
    if (stroked) {
        // Miter joins reach miter limit x half the width; square caps sqrt(2) x.
        double reach = 0.5 * cairo_get_line_width(cr) * fmax(cairo_get_miter_limit(cr), M_SQRT2) *
                       deviceStretch(cr);
        box[0] -= reach;
        box[1] -= reach;
        box[2] += reach;
        box[3] += reach;
    }
    noteShape(frame, kBaseMethodNames[which], box[0], box[1], box[2], box[3]);
}

// "63", "0.5", "127.5": a number as the script would have written it.
const char* givenNumber(char* text, size_t size, double value) {
    snprintf(text, size, "%.6g", value);
    return text;
}

// A channel over 255 as Python's round(value / 255, 3) shows it: "0.247", "1.0".
const char* meantChannel(char* text, size_t size, double value) {
    snprintf(text, size, "%.3f", value / 255.0);
    size_t end = strlen(text);
    while (end > 0 && text[end - 1] == '0' && end >= 2 && text[end - 2] != '.') text[--end] = '\0';
    return text;
}

// Colours of 0..255: cairo clamps each channel to 1, so the colour comes
// out white or nearly. Only channels all within 0..255 with one of 2 or
// more count: an eased value that overshoots 1 a little is no such mistake.
void hintColourRange(int which, PyObject* const* args, Py_ssize_t nargs) {
    bool alpha = which == kSetSourceRgba && nargs == 4;
    if (nargs != (alpha ? 4 : 3) || openHint(kHintColourRange) == nullptr) return;
    double v[4];
    if (!readNumbers(args, nargs, v)) return;
    double largest = 0;
    for (int n = 0; n < 3; ++n) {
        if (!(v[n] >= 0 && v[n] <= 255)) return;
        largest = fmax(largest, v[n]);
    }
    if (largest < 2) return;
    char given[4][32], meant[4][32];
    for (Py_ssize_t n = 0; n < nargs; ++n) givenNumber(given[n], sizeof(given[n]), v[n]);
    for (int n = 0; n < 3; ++n) meantChannel(meant[n], sizeof(meant[n]), v[n]);
    if (alpha) {
        // An alpha already within 0..1 is kept as it is.
        if (v[3] > 1) meantChannel(meant[3], sizeof(meant[3]), v[3]);
        else snprintf(meant[3], sizeof(meant[3]), "%s", given[3]);
        sayHint(openHint(kHintColourRange), kHintColourRange,
                "set_source_rgba(%s, %s, %s, %s): cairo colours are 0..1; did you mean "
                "(%s, %s, %s, %s)?",
                given[0], given[1], given[2], given[3], meant[0], meant[1], meant[2], meant[3]);
    } else {
        sayHint(openHint(kHintColourRange), kHintColourRange,
                "%s(%s, %s, %s): cairo colours are 0..1; did you mean (%s, %s, %s)?",
                kBaseMethodNames[which], given[0], given[1], given[2], meant[0], meant[1], meant[2]);
    }
}

bool near(double value, double target) { return fabs(value - target) <= 1e-5 * fmax(1.0, fabs(target)); }

// A layer's surface is in pixels of the current resolution; the frame's
// context starts scaled to full-resolution units. A layer set as the
// source under that very scale, its pattern at scale 1 (any turn), comes
// out at the downsample's fraction of its size, unless the script means
// that: one whose file mentions the downsample is taken to handle it.
void hintLayerScale(cairo_t* cr, const char* method, cairo_surface_t* source, cairo_pattern_t* pattern) {
    FrameHints* frame = outputHint(cr, kHintLayerScale);
    if (frame == nullptr) return;
    const FrameHintFacts* facts = hintFacts(frame);
    double dsx = facts->downsample_x, dsy = facts->downsample_y;
    if (near(dsx, 1) && near(dsy, 1)) return;
    int layer = -1;
    for (int n = kHintLayerCount - 1; n >= 0; --n) {
        if (facts->layers[n] != nullptr && facts->layers[n] == source) layer = n;
    }
    if (layer < 0) return;
    cairo_matrix_t m, p;
    cairo_get_matrix(cr, &m);
    if (!near(m.xx, dsx) || !near(m.yy, dsy) || !near(m.xy, 0) || !near(m.yx, 0)) return;
    cairo_pattern_get_matrix(pattern, &p);
    if (!near(p.xx * p.xx + p.yx * p.yx, 1) || !near(p.xy * p.xy + p.yy * p.yy, 1) ||
        !near(p.xx * p.xy + p.yx * p.yy, 0)) {
        return;
    }
    if (scriptMentionsDownsample(frame)) return;
    char x_text[32], y_text[32];
    sayHint(frame, kHintLayerScale,
            "%s(): layer %d's surface is in pixels of the current resolution and this context in "
            "full-resolution units (downsample_x %s, downsample_y %s), so the layer comes out at "
            "that fraction of its size; ctx.scale(1 / x.downsample_x, 1 / x.downsample_y) "
            "before, or draw(ctx, cx, cy, scale / x.downsample_y, rotation)",
            method, layer, givenNumber(x_text, sizeof(x_text), dsx),
            givenNumber(y_text, sizeof(y_text), dsy));
}

// After set_source or set_source_surface: the source as set, whoever made it.
void hintSurfaceSource(cairo_t* cr, int which) {
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_surface_t* source = nullptr;
    if (cairo_pattern_get_type(pattern) != CAIRO_PATTERN_TYPE_SURFACE ||
        cairo_pattern_get_surface(pattern, &source) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    const char* method = kBaseMethodNames[which];
    FrameHints* frame = openHint(kHintOwnTarget);
    if (frame != nullptr && (source == cairo_get_target(cr) || source == cairo_get_group_target(cr))) {
        sayHint(frame, kHintOwnTarget,
                "%s(): the source is the surface this context draws on; cairo reads it while "
                "writing it, so what comes out is not the picture: draw from a copy",
                method);
    }
    hintLayerScale(cr, method, source, pattern);
}

PyObject* setSourceRgb(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    hintColourRange(kSetSourceRgb, args, nargs);
    return callBase(kSetSourceRgb, self, args, nargs);
}
PyObject* setSourceRgba(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    hintColourRange(kSetSourceRgba, args, nargs);
    return callBase(kSetSourceRgba, self, args, nargs);
}

PyObject* checkedSetSource(int which, PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    PyObject* result = callBase(which, self, args, nargs);
    if (result != nullptr) hintSurfaceSource(contextOf(self), which);
    return result;
}
PyObject* setSource(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedSetSource(kSetSource, self, args, nargs);
}
PyObject* setSourceSurface(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedSetSource(kSetSourceSurface, self, args, nargs);
}

PyObject* checkedFill(int which, PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    noteDrawnShape(contextOf(self), which);
    return callBase(which, self, args, nargs);
}
PyObject* fill(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedFill(kFill, self, args, nargs);
}
PyObject* fillPreserve(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedFill(kFillPreserve, self, args, nargs);
}

// Paints, masks and text on the output: drawn somewhere in it, as far as
// the hint for shapes outside the frame goes.
PyObject* checkedOther(int which, PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    FrameHints* frame = outputHint(contextOf(self), kHintOutsideFrame);
    if (frame != nullptr) noteDrawnInside(frame);
    return callBase(which, self, args, nargs);
}
PyObject* paint(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedOther(kPaint, self, args, nargs);
}
PyObject* paintWithAlpha(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedOther(kPaintWithAlpha, self, args, nargs);
}
PyObject* mask(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedOther(kMask, self, args, nargs);
}
PyObject* maskSurface(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedOther(kMaskSurface, self, args, nargs);
}
PyObject* showText(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedOther(kShowText, self, args, nargs);
}
PyObject* showGlyphs(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedOther(kShowGlyphs, self, args, nargs);
}

// A line far wider than the tolerance makes cairo's pen of millions of
// vertices: the stroke runs with the widest line that draws the same pixels,
// and the line width the script set is put back.
PyObject* checkedStroke(int which, PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    cairo_t* cr = contextOf(self);
    if (which == kStroke || which == kStrokePreserve) noteDrawnShape(cr, which);
    double width = cairo_get_line_width(cr);
    double most = 2 * mostUserSpan(cr);
    if (!(width > most)) return callBase(which, self, args, nargs);
    cairo_set_line_width(cr, most);
    PyObject* result = callBase(which, self, args, nargs);
    cairo_set_line_width(cr, width);
    return result;
}

PyObject* stroke(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedStroke(kStroke, self, args, nargs);
}
PyObject* strokePreserve(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedStroke(kStrokePreserve, self, args, nargs);
}
PyObject* strokeExtents(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedStroke(kStrokeExtents, self, args, nargs);
}
PyObject* inStroke(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return checkedStroke(kInStroke, self, args, nargs);
}

#define CHECKED_METHOD(name, function) \
    {name, (PyCFunction)(void (*)(void))function, METH_FASTCALL, nullptr}

PyMethodDef kCheckedMethods[] = {
    CHECKED_METHOD("arc", arc),
    CHECKED_METHOD("arc_negative", arcNegative),
    CHECKED_METHOD("set_tolerance", setTolerance),
    CHECKED_METHOD("stroke", stroke),
    CHECKED_METHOD("stroke_preserve", strokePreserve),
    CHECKED_METHOD("stroke_extents", strokeExtents),
    CHECKED_METHOD("in_stroke", inStroke),
    CHECKED_METHOD("set_source_rgb", setSourceRgb),
    CHECKED_METHOD("set_source_rgba", setSourceRgba),
    CHECKED_METHOD("set_source", setSource),
    CHECKED_METHOD("set_source_surface", setSourceSurface),
    CHECKED_METHOD("fill", fill),
    CHECKED_METHOD("fill_preserve", fillPreserve),
    CHECKED_METHOD("paint", paint),
    CHECKED_METHOD("paint_with_alpha", paintWithAlpha),
    CHECKED_METHOD("mask", mask),
    CHECKED_METHOD("mask_surface", maskSurface),
    CHECKED_METHOD("show_text", showText),
    CHECKED_METHOD("show_glyphs", showGlyphs),
    {nullptr, nullptr, 0, nullptr},
};

// A heap subclass of a static type gives back the reference its instance
// holds on it once the base has freed the instance.
void checkedDealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_base->tp_dealloc(self);
    Py_DECREF(type);
}

PyType_Slot kCheckedSlots[] = {
    {Py_tp_methods, kCheckedMethods},
    {Py_tp_dealloc, (void*)checkedDealloc},
    {0, nullptr},
};

PyType_Spec kCheckedSpec = {"cairo.Context", 0, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
                            kCheckedSlots};

int setModuleContext(const char* module_name, PyObject* type) {
    PyObject* module = PyImport_ImportModule(module_name);
    int result = module != nullptr ? PyObject_SetAttrString(module, "Context", type) : -1;
    Py_XDECREF(module);
    return result;
}

}  // namespace

int installCheckedContext(Pycairo_CAPI_t* table) {
    PyObject* interpreter_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (interpreter_dict == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "the interpreter has no dictionary of its own");
        return -1;
    }
    if (PyDict_GetItemString(interpreter_dict, kCheckedTypeKey) != nullptr) return 0;
    PyTypeObject* base = table->Context_Type;
    if (!fetchBaseMethods(base)) return -1;
    PyObject* type = PyType_FromSpecWithBases(&kCheckedSpec, (PyObject*)base);
    int result = type != nullptr ? PyDict_SetItemString(interpreter_dict, kCheckedTypeKey, type) : -1;
    if (result == 0) result = setModuleContext("cairo", type);
    if (result == 0) result = setModuleContext("cairo._cairo", type);
    Py_XDECREF(type);
    return result;
}
