// The frame time limit. A script that loops or sleeps past the limit is
// stopped with the exception vrpy_frame_time_limit, raised in the frame's own
// thread state by the watchdog thread; one that catches it gets it again at
// short intervals, and past a second, longer limit every line it runs raises
// it. The frame then ends as usual. A frame stuck inside one C call (cairo, a
// blocking read) cannot be stopped here. The watchdog is one thread for the
// process, started by the first watched frame and kept, like the embedded
// runtime, for the process's life: it waits on a condition variable, holding
// no lock of the interpreter, and takes the interpreter lock only to raise.
#ifndef VARNU_BRIDGE_FRAME_WATCHDOG_H
#define VARNU_BRIDGE_FRAME_WATCHDOG_H

#include <Python.h>

#include <atomic>
#include <chrono>

// Reads VARNU_FRAME_TIME_LIMIT (seconds, decimal allowed, 0 = none) once, at
// global set-up; a value that is not one keeps the built-in default and says
// so in one line on stderr.
void loadFrameTimeLimit();

// The limit in seconds, 0 for none.
double frameTimeLimit();

using WatchClock = std::chrono::steady_clock;

// One frame's watch; it lives on the frame's stack and is on the watchdog's
// list from startFrameWatch to stopFrameWatch. The watchdog reads and writes
// it only under its lock, and finds it again by serial after waiting for
// the interpreter lock, so a watch that has left the list is never touched.
struct FrameWatch {
    FrameWatch* next = nullptr;
    bool watched = false;            // on the list
    unsigned long long serial = 0;   // unique among every watch of the process
    unsigned phase = 0;              // moves on when the frame turns to its clean-up
    int stops = 0;                   // stops raised so far
    WatchClock::time_point next_stop;
    WatchClock::time_point hard_stop;
    WatchClock::duration repeat{};
    PyInterpreterState* interpreter = nullptr;
    unsigned long thread_id = 0;      // the frame's thread, as Python names it
    PyObject* stop_type = nullptr;    // borrowed: the interpreter's own dictionary keeps it
    std::atomic<bool> hard{false};    // read by the line tracer on the frame's thread
};

// With the frame's thread state current. Puts the script's part of the frame
// under watch when there is a limit; a watchdog that cannot be started
// leaves the frame without one and says so in the stderr half.
void startFrameWatch(FrameWatch* watch, char* stderr_half);

// Before the frame's clean-up statements: a stop raised but not yet landed is
// dropped, and the clean-up gets a short limit of its own.
void settleFrameWatch(FrameWatch* watch);

// Takes the frame off the watch and lands a stop still pending. Pairs with
// startFrameWatch in the same function.
void stopFrameWatch(FrameWatch* watch);

// Per interpreter, before any script runs: time.sleep sleeps in short slices,
// so that the stop lands within the limit.
void installSlicedSleep();

#endif  // VARNU_BRIDGE_FRAME_WATCHDOG_H
