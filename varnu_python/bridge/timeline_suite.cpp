#include "bridge/timeline_suite.h"

#include "bridge/python_runner.h"
#include "pf_suites.h"

static void setDefaults(const PF_InData* in_data, FrameTimeline* timeline) {
    *timeline = {};
    timeline->subframes = 1;
    timeline->has_rate = in_data->time_step > 0 && in_data->time_scale > 0;
    if (timeline->has_rate) timeline->rate = (double)in_data->time_scale / (double)in_data->time_step;
}

// Takes what the host gave where it makes sense, field group by group.
static void takeHostTimeline(const VarnuTimeline* given, FrameTimeline* timeline) {
    if (given->subframes >= 1 && given->subframe >= 0 && given->subframe < given->subframes) {
        timeline->subframe = given->subframe;
        timeline->subframes = given->subframes;
    }
    if (given->has_range == 0) return;
    if (given->first_frame <= given->last_frame) {
        timeline->has_range = true;
        timeline->first_frame = given->first_frame;
        timeline->last_frame = given->last_frame;
    }
    if (given->rate_scale > 0 && given->rate_step > 0) {
        timeline->has_rate = true;
        timeline->rate = (double)given->rate_scale / (double)given->rate_step;
    }
}

void readFrameTimeline(PF_InData* in_data, FrameTimeline* timeline) {
    setDefaults(in_data, timeline);
    SPBasicSuite* basic = in_data->pica_basicP;
    if (basic == nullptr || basic->AcquireSuite == nullptr) return;
    const void* suite = nullptr;
    if (basic->AcquireSuite(kVarnuTimelineSuite, kVarnuTimelineSuiteVersion1, &suite) != PF_Err_NONE ||
        suite == nullptr) {
        return;
    }
    const VarnuTimelineSuite1* timeline_suite = (const VarnuTimelineSuite1*)suite;
    VarnuTimeline given = {};
    if (timeline_suite->timeline != nullptr &&
        timeline_suite->timeline(in_data->effect_ref, &given) == PF_Err_NONE) {
        takeHostTimeline(&given, timeline);
    }
    if (basic->ReleaseSuite != nullptr) {
        basic->ReleaseSuite(kVarnuTimelineSuite, kVarnuTimelineSuiteVersion1);
    }
}

// Sets one attribute and lets go of value (a new reference, or null with
// the error pending); false once an attribute could not be set.
static bool setAttribute(PyObject* context, const char* name, PyObject* value) {
    bool set = value != nullptr && PyObject_SetAttrString(context, name, value) == 0;
    Py_XDECREF(value);
    return set;
}

static PyObject* noneOr(bool has, PyObject* (*make)(long), long value) {
    if (has) return make(value);
    Py_RETURN_NONE;
}

static PyObject* rateValue(const FrameTimeline* timeline) {
    if (timeline->has_rate) return PyFloat_FromDouble(timeline->rate);
    Py_RETURN_NONE;
}

void setContextTimeline(PyObject* main_module, const FrameTimeline* timeline) {
    PyObject* context = PyObject_GetAttrString(main_module, "_vrpy_context");
    if (context == nullptr) {
        PyErr_Clear();  // the statement block that makes it has reported why
        return;
    }
    PyObject* rate = nullptr;
    if (timeline->has_rate) {
        rate = PyFloat_FromDouble(timeline->rate);
    } else {
        rate = Py_None;
        Py_INCREF(rate);
    }
    bool set = setAttribute(context, "subframe", PyLong_FromLong(timeline->subframe)) &&
               setAttribute(context, "subframes", PyLong_FromLong(timeline->subframes)) &&
               setAttribute(context, "first_frame",
                            noneOr(timeline->has_range, PyLong_FromLong, timeline->first_frame)) &&
               setAttribute(context, "last_frame",
                            noneOr(timeline->has_range, PyLong_FromLong, timeline->last_frame)) &&
               setAttribute(context, "rate", rateValue(timeline));
    if (!set) reportPythonError();
    Py_DECREF(context);
}
