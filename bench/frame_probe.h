/*
 * The frame probe: a pass-through plug-in that the benchmarks load in place
 * of the effect. It forwards every command to the real effect, and during
 * RENDER it wraps the host's callbacks so that it can note when the frame
 * reaches each landmark (fill, copy, the suites the frame filter takes, the
 * script's own marks), with the process's allocation count at that moment.
 * Scripts reach varnu_probe_mark through ctypes.
 */
#ifndef VARNU_BENCH_FRAME_PROBE_H
#define VARNU_BENCH_FRAME_PROBE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Landmarks of one RENDER, in the order a frame passes them. */
enum VarnuProbeEvent {
    VARNU_PROBE_ENTRY_START = 0,
    VARNU_PROBE_FILL_START,
    VARNU_PROBE_FILL_END,
    VARNU_PROBE_COPY_START,
    VARNU_PROBE_COPY_END,
    VARNU_PROBE_STREAM_ACQUIRE,   /* layer checkout begins: output already reversed */
    VARNU_PROBE_STREAM_RELEASE,   /* the four checkouts are done */
    VARNU_PROBE_PATHS_ACQUIRE,    /* statement building has reached the masks */
    VARNU_PROBE_PATHS_RELEASE,
    VARNU_PROBE_SCRIPT_TOP,       /* marked by the script file's first line */
    VARNU_PROBE_MAIN_START,       /* marked by vrpy_main */
    VARNU_PROBE_MAIN_END,
    VARNU_PROBE_FIRST_CHECKIN,    /* end of frame: layers are back in host order */
    VARNU_PROBE_CONSOLE,          /* the frame hands its console text to the host */
    VARNU_PROBE_ITERATE_RELEASE,  /* the render pass is past the parameter overlay */
    VARNU_PROBE_ENTRY_END,
    VARNU_PROBE_EVENT_COUNT
};

typedef struct {
    int64_t at_ns[VARNU_PROBE_EVENT_COUNT];        /* CLOCK_MONOTONIC; 0: not reached */
    uint64_t allocations[VARNU_PROBE_EVENT_COUNT]; /* allocating calls so far */
    uint64_t large_allocations[VARNU_PROBE_EVENT_COUNT];
    int64_t fill_ns, copy_ns, checkout_ns; /* all calls of the frame, in the host */
    int32_t fill_calls, copy_calls, checkout_calls;
    uint64_t checkout_large_allocations;   /* made by the host inside checkout_param */
} VarnuProbeFrame;

typedef void (*VarnuProbeCounter)(uint64_t* calls, uint64_t* large_calls);

/* The last RENDER's landmarks. */
typedef const VarnuProbeFrame* (*VarnuProbeLastFrameFunc)(void);
/* Where the probe reads the allocation count from (null: it notes zeros). */
typedef void (*VarnuProbeSetCounterFunc)(VarnuProbeCounter counter);

#define VARNU_PROBE_LAST_FRAME "varnu_probe_last_frame"
#define VARNU_PROBE_SET_COUNTER "varnu_probe_set_counter"

#ifdef __cplusplus
}
#endif

#endif
