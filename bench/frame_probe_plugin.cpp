// The frame probe plug-in (see frame_probe.h). One command at a time, on one
// thread, as the benchmarks drive it.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_probe.h"
#include "pf_interface.h"
#include "pf_suites.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Holds one RENDER at a time: the entry point clears it, and the wrappers below fill it in while
// the real effect runs.
VarnuProbeFrame frame;
VarnuProbeCounter counter = nullptr;
bool in_render = false;

// The host's own callbacks, saved for each RENDER so that the wrappers have something to forward
// to.
PF_UtilCallbacks host_utils;
SPBasicSuite* host_basic = nullptr;
PF_InteractCallbacks host_inter;
const VarnuConsoleSuite1* host_console = nullptr;

// The tables the effect sees instead. They are static, so a pointer to them stays valid after the
// entry point returns.
PF_UtilCallbacks probe_utils;
SPBasicSuite probe_basic;
VarnuConsoleSuite1 probe_console;

int64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void note(int event) {
    // The event number can come straight from a script through varnu_probe_mark, so the range
    // check keeps it inside the arrays. Marks made outside a RENDER are dropped.
    if (!in_render || event < 0 || event >= VARNU_PROBE_EVENT_COUNT) return;
    if (frame.at_ns[event]) return;  // the first time counts
    frame.at_ns[event] = nowNs();
    if (counter) counter(&frame.allocations[event], &frame.large_allocations[event]);
}

// The landmarks keep only the first fill of a frame, while fill_ns and fill_calls add up every
// one. The clock starts after the first note() and is read before the second, so the cost of
// noting stays out of fill_ns.
PF_Err probeFill(PF_ProgPtr ref, const PF_Pixel* color, const PF_LRect* rect, PF_LayerDef* world) {
    note(VARNU_PROBE_FILL_START);
    int64_t start = nowNs();
    PF_Err err = host_utils.fill(ref, color, rect, world);
    frame.fill_ns += nowNs() - start;
    frame.fill_calls++;
    note(VARNU_PROBE_FILL_END);
    return err;
}

PF_Err probeCopy(PF_ProgPtr ref, PF_LayerDef* src, PF_LayerDef* dst, PF_LRect* src_rect,
                 PF_LRect* dst_rect) {
    note(VARNU_PROBE_COPY_START);
    int64_t start = nowNs();
    PF_Err err = host_utils.copy(ref, src, dst, src_rect, dst_rect);
    frame.copy_ns += nowNs() - start;
    frame.copy_calls++;
    note(VARNU_PROBE_COPY_END);
    return err;
}

void readCounter(uint64_t* calls, uint64_t* large) {
    *calls = *large = 0;
    if (counter) counter(calls, large);
}

// Measures the host's share of a checkout. The counter is read outside the timed span, and only
// the growth in large allocations is kept: 7 before and 9 after adds 2. Without a counter both
// readings are zero and nothing is added.
PF_Err probeCheckout(PF_ProgPtr ref, PF_ParamIndex index, int32_t what_time, int32_t time_step,
                     uint32_t time_scale, PF_ParamDef* param) {
    uint64_t calls, large_before, large_after;
    readCounter(&calls, &large_before);
    int64_t start = nowNs();
    PF_Err err = host_inter.checkout_param(ref, index, what_time, time_step, time_scale, param);
    frame.checkout_ns += nowNs() - start;
    frame.checkout_calls++;
    readCounter(&calls, &large_after);
    frame.checkout_large_allocations += large_after - large_before;
    return err;
}

PF_Err probeCheckin(PF_ProgPtr ref, PF_ParamDef* param) {
    note(VARNU_PROBE_FIRST_CHECKIN);
    return host_inter.checkin_param(ref, param);
}

void probeConsoleText(PF_ProgPtr ref, const char* out, const char* err) {
    note(VARNU_PROBE_CONSOLE);
    host_console->console_text(ref, out, err);
}

bool named(const char* name, const char* wanted) { return name && !std::strcmp(name, wanted); }

// Acquire landmarks are noted before the host is asked, so they are set even when it refuses the
// suite. probeRelease notes its landmarks after the host has answered.
PF_Err probeAcquire(const char* name, int32_t version, const void** suite) {
    if (named(name, kAEGPStreamSuite)) note(VARNU_PROBE_STREAM_ACQUIRE);
    if (named(name, kPFPathDataSuite)) note(VARNU_PROBE_PATHS_ACQUIRE);
    PF_Err err = host_basic->AcquireSuite(name, version, suite);
    // Only a suite that was really handed over is replaced. The host's table is kept first,
    // because probeConsoleText forwards through it.
    if (!err && named(name, kVarnuConsoleSuite) && suite && *suite) {
        host_console = static_cast<const VarnuConsoleSuite1*>(*suite);
        probe_console.console_text = probeConsoleText;
        *suite = &probe_console;
    }
    return err;
}

PF_Err probeRelease(const char* name, int32_t version) {
    PF_Err err = host_basic->ReleaseSuite(name, version);
    if (named(name, kAEGPStreamSuite)) note(VARNU_PROBE_STREAM_RELEASE);
    if (named(name, kPFPathQuerySuite)) note(VARNU_PROBE_PATHS_RELEASE);
    if (named(name, kPFIterate8Suite)) note(VARNU_PROBE_ITERATE_RELEASE);
    return err;
}

PF_EntryPointFunc realEntry() {
    // The static initialiser runs once, so the first command of any kind pays for loading the
    // library and later ones reuse the pointer. RTLD_NOW resolves the symbols here rather than in
    // the middle of a timed frame.
    static PF_EntryPointFunc entry = [] {
        void* library = dlopen(VARNU_PROBE_REAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "frame probe: cannot load %s: %s; stopping\n",
                         VARNU_PROBE_REAL_PLUGIN, dlerror());
            std::abort();
        }
        auto found = reinterpret_cast<PF_EntryPointFunc>(dlsym(library, PF_ENTRY_POINT_NAME));
        if (!found) {
            std::fprintf(stderr, "frame probe: %s has no %s; stopping\n", VARNU_PROBE_REAL_PLUGIN,
                         PF_ENTRY_POINT_NAME);
            std::abort();
        }
        return found;
    }();
    return entry;
}

}  // namespace

// The address is the same for every frame and the next RENDER overwrites the contents, so a caller
// that compares frames must copy the struct.
PROBE_EXPORT const VarnuProbeFrame* varnu_probe_last_frame(void) { return &frame; }

PROBE_EXPORT void varnu_probe_set_counter(VarnuProbeCounter reader) { counter = reader; }

// Called by scripts through ctypes.
PROBE_EXPORT void varnu_probe_mark(int event) { note(event); }

PROBE_EXPORT PF_Err EntryPointFunc(int32_t cmd, PF_InData* in_data, PF_OutData* out_data,
                                   PF_ParamList params, PF_LayerDef* output, void* extra) {
    // Everything except a RENDER with both callback tables goes straight through and leaves the
    // last frame's landmarks as they were.
    if (cmd != PF_Cmd_RENDER || !in_data || !in_data->utils || !in_data->pica_basicP)
        return realEntry()(cmd, in_data, out_data, params, output, extra);

    // The order matters: note() skips events that already have a time, so old times must be
    // cleared first, and it ignores everything until in_render is set.
    frame = VarnuProbeFrame{};
    in_render = true;
    note(VARNU_PROBE_ENTRY_START);

    // The effect gets a changed copy, so the host's own in_data and callback table are not
    // modified.
    PF_InData probed = *in_data;
    host_utils = *in_data->utils;
    // Starting from a full copy keeps the host's function for every callback that is not wrapped.
    probe_utils = host_utils;
    probe_utils.fill = probeFill;
    probe_utils.copy = probeCopy;
    probed.utils = &probe_utils;
    host_basic = in_data->pica_basicP;
    probe_basic.AcquireSuite = probeAcquire;
    probe_basic.ReleaseSuite = probeRelease;
    probed.pica_basicP = &probe_basic;
    host_inter = in_data->inter;
    probed.inter.checkin_param = probeCheckin;
    probed.inter.checkout_param = probeCheckout;

    PF_Err err = realEntry()(cmd, &probed, out_data, params, output, extra);
    // Must come before in_render is cleared, or note() would drop it.
    note(VARNU_PROBE_ENTRY_END);
    in_render = false;
    return err;
}
