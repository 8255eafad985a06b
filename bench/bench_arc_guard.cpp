// The checked cairo.Context that the bridge gives scripts, against
// pycairo's own class, side by side in one run: 10,000 arc calls (and, for
// the stroke guard, 10,000 strokes of a short line) from Python on each.
// The difference per call is what the guard costs a valid call.
#include <Python.h>
#include <benchmark/benchmark.h>

#include "bridge/checked_context.h"

namespace {

constexpr int kCalls = 10000;

const char kSetUp[] =
    "import cairo\n"
    "_surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 640, 360)\n"
    "contexts = {'checked': cairo.Context(_surface), 'pycairo': cairo.Context.__base__(_surface)}\n"
    "assert type(contexts['checked']) is not type(contexts['pycairo'])\n"
    "def arcs(c, calls):\n"
    "    arc = c.arc\n"
    "    for n in range(calls // 100):\n"
    "        for m in range(100):\n"
    "            arc(320.0, 180.0, 50.0, 0.0, 6.283185307179586)\n"
    "        c.new_path()\n"
    "def strokes(c, calls):\n"
    "    move_to, line_to, stroke = c.move_to, c.line_to, c.stroke\n"
    "    for n in range(calls):\n"
    "        move_to(10.0, 10.0)\n"
    "        line_to(12.0, 11.0)\n"
    "        stroke()\n";

// The interpreter, with cairo imported and the checked class installed;
// never finalised, like the plug-in's.
PyObject* benchNamespace() {
    static PyObject* globals = [] {
        Py_Initialize();
        auto* table = (Pycairo_CAPI_t*)PyCapsule_Import("cairo.CAPI", 0);
        PyObject* main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
        PyObject* done = table != nullptr && installCheckedContext(table) == 0
                             ? PyRun_String(kSetUp, Py_file_input, main_dict, main_dict)
                             : nullptr;
        if (done == nullptr) PyErr_Print();
        Py_XDECREF(done);
        return done != nullptr ? main_dict : nullptr;
    }();
    return globals;
}

void runCalls(benchmark::State& state, const char* function, const char* which) {
    PyObject* globals = benchNamespace();
    if (globals == nullptr) {
        state.SkipWithError("Python with cairo and the checked context could not be set up");
        return;
    }
    PyObject* call = PyDict_GetItemString(globals, function);
    PyObject* context = PyDict_GetItemString(PyDict_GetItemString(globals, "contexts"), which);
    PyObject* calls = PyLong_FromLong(kCalls);
    for (auto _ : state) {
        PyObject* result = PyObject_CallFunctionObjArgs(call, context, calls, nullptr);
        if (result == nullptr) {
            PyErr_Print();
            state.SkipWithError("the calls raised");
            break;
        }
        Py_DECREF(result);
    }
    Py_DECREF(calls);
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.counters["per_call"] = benchmark::Counter(
        kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Arc(benchmark::State& state, const char* which) { runCalls(state, "arcs", which); }
void BM_Stroke(benchmark::State& state, const char* which) { runCalls(state, "strokes", which); }

// Interleaved, so that a noisy moment of the shared machine falls on both.
BENCHMARK_CAPTURE(BM_Arc, pycairo, "pycairo")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(BM_Arc, checked, "checked")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(BM_Stroke, pycairo, "pycairo")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(BM_Stroke, checked, "checked")->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
