#include "bridge/checked_context.h"

#include <math.h>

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
                  kInStroke, kBaseMethodCount };
const char* const kBaseMethodNames[kBaseMethodCount] = {
    "arc", "arc_negative", "set_tolerance", "stroke", "stroke_preserve", "stroke_extents",
    "in_stroke"};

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

// A line far wider than the tolerance makes cairo's pen of millions of
// vertices: the stroke runs with the widest line that draws the same pixels,
// and the line width the script set is put back.
PyObject* checkedStroke(int which, PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    cairo_t* cr = contextOf(self);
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
