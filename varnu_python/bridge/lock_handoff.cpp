#include "bridge/lock_handoff.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bridge/lock_internals.h"

namespace {

// Frames of instances at once, and plug-in threads waiting for the lock, that
// can be served; one more is left to the interpreter's own way.
constexpr int kServedRoom = 64;
// Well under the 5 ms switch interval, so that a request is passed on about
// as soon as the waiting thread has made it.
constexpr auto kLookInterval = std::chrono::milliseconds(2);

enum class Layout { unknown, holds, differs };

// The table's mark for "every interpreter": an address no interpreter has.
char g_every_mark;
PyInterpreterState* const kEvery = reinterpret_cast<PyInterpreterState*>(&g_every_mark);

struct Handoff {
    std::mutex lock;  // guards the table; held through every look
    std::condition_variable wake;
    PyInterpreterState* served[kServedRoom] = {};
    int served_count = 0;
    bool running = false;
    bool stopping = false;  // the process is exiting
    bool stopped = false;
    std::atomic<Layout> layout{Layout::unknown};
    std::thread thread;
};

// Made once and never destroyed, so that nothing is torn down under the
// thread at exit.
Handoff& handoff() {
    static Handoff* h = new Handoff;
    return *h;
}

// The table is read and the look made under the table's lock, so an
// interpreter whose serving has ended is never looked at again: its
// instance may end it right after.
void lookAtTheLock(Handoff* h) {
    std::unique_lock<std::mutex> hold(h->lock);
    LockLook look = {};
    while (!h->stopping) {
        if (h->served_count == 0) {
            h->wake.wait(hold);
            look = {};
            continue;
        }
        PyInterpreterState* served[kServedRoom];
        size_t count = 0;
        int every = 0;
        for (PyInterpreterState* interp : h->served) {
            if (interp == kEvery) every = 1;
            else if (interp != nullptr) served[count++] = interp;
        }
        passLockRequestOn(served, count, every, &look);
        h->wake.wait_for(hold, kLookInterval);
    }
    h->stopped = true;
    h->wake.notify_all();
}

// The helper takes no interpreter lock and holds the lock's mutex only for
// a look, so it always ends promptly.
void endHandoffAtExit() {
    Handoff& h = handoff();
    std::unique_lock<std::mutex> hold(h.lock);
    h.stopping = true;
    h.wake.notify_all();
    bool ended = h.wake.wait_for(hold, std::chrono::milliseconds(500), [&] { return h.stopped; });
    hold.unlock();
    if (ended) h.thread.join();
    else h.thread.detach();
}

// Under the table's lock.
bool runHelper(Handoff& h) {
    if (h.running) return true;
    if (h.stopping) return false;
    try {
        h.thread = std::thread(lookAtTheLock, &h);
    } catch (...) {
        return false;
    }
    h.running = true;
    atexit(endHandoffAtExit);
    return true;
}

// With the lock held: the layout is checked once, on the first thread that
// takes the lock through the plug-in.
void checkLayoutOnce(Handoff& h) {
    if (h.layout.load() != Layout::unknown) return;
    bool holds = lockLayoutHolds() != 0;
    Layout expected = Layout::unknown;
    Layout found = holds ? Layout::holds : Layout::differs;
    if (h.layout.compare_exchange_strong(expected, found) && !holds) {
        fprintf(stderr, "varnu python: this Python's interpreter lock is not laid out as the "
                        "plug-in was built for; a script's thread may hold up other instances' "
                        "frames\n");
    }
}

}  // namespace

namespace {

int serve(PyInterpreterState* interp) {
    Handoff& h = handoff();
    if (h.layout.load() != Layout::holds) return -1;
    std::lock_guard<std::mutex> hold(h.lock);
    if (!runHelper(h)) return -1;
    for (int slot = 0; slot < kServedRoom; ++slot) {
        if (h.served[slot] != nullptr) continue;
        h.served[slot] = interp;
        if (h.served_count++ == 0) h.wake.notify_all();
        return slot;
    }
    return -1;
}

}  // namespace

int serveInterpreter(PyInterpreterState* interp) { return interp != nullptr ? serve(interp) : -1; }

int serveEveryInterpreter() { return serve(kEvery); }

void endServing(int serving) {
    if (serving < 0) return;
    Handoff& h = handoff();
    std::lock_guard<std::mutex> hold(h.lock);
    h.served[serving] = nullptr;
    --h.served_count;
}

void takeInterpreterLock(PyThreadState* state) {
    // Until the layout is known to hold, nothing is passed on: the first
    // thread to take the lock checks it.
    int serving = serveInterpreter(PyThreadState_GetInterpreter(state));
    PyEval_RestoreThread(state);
    endServing(serving);
    checkLayoutOnce(handoff());
}
