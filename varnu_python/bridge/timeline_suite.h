// Where the frame lies in the host's timeline, from the optional "Varnu
// Timeline Suite": the sub-frame of a motion-blurred frame and the
// composition's frame range and rate. Set on the script's context as
// x.subframe, x.subframes, x.first_frame, x.last_frame and x.rate.
#ifndef VARNU_BRIDGE_TIMELINE_SUITE_H
#define VARNU_BRIDGE_TIMELINE_SUITE_H

#include <Python.h>
#include <stdint.h>

#include "pf_interface.h"

struct FrameTimeline {
    int32_t subframe;   // 0 to subframes - 1
    int32_t subframes;  // 1 without sub-frames
    bool has_range;     // the host gave the composition's frames
    int32_t first_frame, last_frame;
    bool has_rate;  // from the host's composition, else from the frame's times
    double rate;    // frames per second
};

// Asks the host, silently when it offers no suite; what it does not give,
// or gives out of range, keeps the defaults: sub-frame 0 of 1, no range,
// and the rate the frame's time step and time scale make (none when either
// is 0).
void readFrameTimeline(PF_InData* in_data, FrameTimeline* timeline);

// _vrpy_context.subframe, .subframes, .first_frame, .last_frame and .rate
// as values (None where the timeline has none), when main holds a context.
void setContextTimeline(PyObject* main_module, const FrameTimeline* timeline);

#endif  // VARNU_BRIDGE_TIMELINE_SUITE_H
