// Whole frames through the real plug-in and the stand-in host. The host
// loads the frame probe (frame_probe.h), which forwards to the effect and
// notes the frame's landmarks; the time of a frame is the effect's own
// RENDER call, without the host's work around it (copying pixels in and
// out of its worlds). Landmark intervals give the split of a frame.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "allocation_counter.h"
#include "bridge/pixel_order.h"
#include "frame_buffers.h"
#include "frame_probe.h"
#include "interleaved_samples.h"
#include "varnu_ae_effect_framework.h"
#include "varnu_host/host.h"
#include "varnu_python_ids.h"

namespace bench {
namespace {

using varnu::host::Host;
using varnu::host::Instance;
using varnu::host::ParamRef;
using varnu::host::RenderSettings;
using varnu::host::World;

// Script numbers in bench/scripts.
enum Script {
    kEmpty = 0,
    kCircles = 1,
    kMarked = 2,
    kMarkedCollect = 3,
    kMarkedArchitecture = 4,
    kMarkedCollectFrozen = 5,
    kLiveHeap = 8,
    kSpinningThread = 9
};

// With input, newInstance() leaves the four layer parameters alone; with distinct, it gives each
// its own world.
enum class Layers { input, distinct };

// The registrations below fill this struct by position and leave trailing fields to their
// defaults, so reordering the fields would silently change the cases.
struct FrameCase {
    Script script = kEmpty;
    FrameSize size{1920, 1080};
    Layers layers = Layers::input;
    bool console = true;  // the effect's defaults show both console halves
    bool stamp_params = false;
    bool stamp_time = false;
};

// Callback handed to the probe. The tallies it reads move only while an AllocationScope is open,
// which is why the benchmarks hold one open around their frames.
void readCounter(std::uint64_t* calls, std::uint64_t* large) {
    AllocationCount now = currentAllocationCount();
    *calls = now.calls;
    *large = now.large_calls;
}

// One host for the whole run, with the probe loaded in place of the effect.
// Never destroyed: the embedded Python runtime outlives everything.
struct Session {
    Host* host = nullptr;
    VarnuProbeLastFrameFunc last_frame = nullptr;
    // Points at instances obtained from the host; the key is the benchmark's name.
    std::map<std::string, Instance*> instances;
    // Shared by all instances and raised with each render, so no two frames of the run ask for the
    // same time.
    int32_t frame_number = 0;

    Session() {
        host = new Host(VARNU_BENCH_PROBE_PLUGIN);
        // Global and parameter setup come before any instance is added, as in the plug-in's normal
        // life in a host.
        host->global_setup();
        host->params_setup();
        host->offer_console_suite([](const std::string&, const std::string&) {});
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so this
        // reaches the very copy the host loaded and never loads another. The handle is not closed,
        // as the functions found through it are used for the whole run.
        void* probe = dlopen(VARNU_BENCH_PROBE_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
        if (!probe) {
            std::fprintf(stderr, "bench: frame probe %s is not loaded; stopping\n",
                         VARNU_BENCH_PROBE_PLUGIN);
            std::abort();
        }
        last_frame = reinterpret_cast<VarnuProbeLastFrameFunc>(dlsym(probe, VARNU_PROBE_LAST_FRAME));
        auto set_counter =
            reinterpret_cast<VarnuProbeSetCounterFunc>(dlsym(probe, VARNU_PROBE_SET_COUNTER));
        // dlsym returns null for a name it cannot find; stopping here avoids a call through a null
        // pointer later.
        if (!last_frame || !set_counter) {
            std::fprintf(stderr, "bench: frame probe lacks its entries; stopping\n");
            std::abort();
        }
        set_counter(readCounter);
    }

    static Session& get() {
        // Built on the first call, when a benchmark actually runs, so listing or filtering
        // benchmarks does not load the plug-in. The static holds a pointer, so no destructor runs
        // at exit.
        static Session* session = new Session;
        return *session;
    }

    Instance& newInstance(const FrameCase& c) {
        Instance& instance = host->add_instance();
        host->sequence_setup(instance);
        instance.set_input(World(c.size.width, c.size.height, PF_Pixel{255, 40, 90, 160}));
        instance.set(ParamRef::id(kIdFolder), double(kFolderArtist));  // bench/scripts here
        instance.set(ParamRef::id(kIdFile), double(c.script));
        instance.set(ParamRef::id(kIdStdoutShow), c.console ? 1.0 : 0.0);
        instance.set(ParamRef::id(kIdStderrShow), c.console ? 1.0 : 0.0);
        instance.set(ParamRef::id(NR_AE_ID_STAMP_PARAMS), c.stamp_params ? 1.0 : 0.0);
        instance.set(ParamRef::id(NR_AE_ID_STAMP_TIME), c.stamp_time ? 1.0 : 0.0);
        if (c.layers == Layers::distinct)
            for (int j = 0; j < kLayerCount; ++j)
                instance.set_layer(ParamRef::id(kIdLayer0 + j),
                                   World(c.size.width, c.size.height,
                                         PF_Pixel{255, std::uint8_t(60 * j), 50, 200}));
        return instance;
    }

    // Instances are kept per case: each frame after the first reuses the
    // interpreter, as a host rendering a sequence does.
    Instance& instanceFor(const std::string& key, const FrameCase& c) {
        // A key that is already known returns its instance and ignores the case passed in, so two
        // different cases must not share a key.
        auto found = instances.find(key);
        if (found != instances.end()) return *found->second;
        Instance& instance = newInstance(c);
        instances[key] = &instance;
        render(instance);  // the first frame is measured on its own
        return instance;
    }

    // Renders one frame and returns the probe's record of the latest frame. Callers finish with
    // the record before they render again.
    const VarnuProbeFrame& render(Instance& instance) {
        RenderSettings settings;
        // Time counts in units of 1/30 second and moves by one per frame, so frame 45 lies at 1.5
        // seconds.
        settings.current_time = frame_number++;
        settings.time_step = 1;
        settings.time_scale = 30;
        host->render(instance, settings);
        return *last_frame();
    }
};

// A timestamp of 0 means the landmark was not reached, and the result is then NaN, which
// Sum::add() leaves out. From 2000000 to 5500000 ns gives 3.5 ms.
double intervalMs(const VarnuProbeFrame& f, int from, int to) {
    if (!f.at_ns[from] || !f.at_ns[to]) return NAN;
    return double(f.at_ns[to] - f.at_ns[from]) / 1e6;
}

// Averages of one benchmark's frames, published as counters in ms.
struct Split {
    // Each sum has its own count because a landmark can be missing from some frames. Adding 2, NaN
    // and 4 gives a total of 6 over 2 values, an average of 3.
    struct Sum {
        double total = 0;
        int count = 0;
        void add(double v) {
            if (std::isnan(v)) return;
            total += v;
            ++count;
        }
    };
    std::map<std::string, Sum> sums;
    double pixel_allocations = 0, large_allocations = 0;
    int frames = 0;

    // Splits one frame into named intervals. Some overlap, for instance main_ms contains
    // script_ms, so the published figures do not add up to the frame time.
    void add(const VarnuProbeFrame& f) {
        using E = VarnuProbeEvent;
        sums["fill_ms"].add(double(f.fill_ns) / 1e6);
        sums["copy_ms"].add(double(f.copy_ns) / 1e6);
        sums["output_reversal_ms"].add(intervalMs(f, E::VARNU_PROBE_COPY_END,
                                                  E::VARNU_PROBE_STREAM_ACQUIRE));
        // The host's checkouts are taken out of the interval between acquire and release: 5 ms
        // with 3 ms of checkouts leaves 2 ms for the surfaces. If a landmark is missing the
        // difference is NaN too and is skipped.
        double layers = intervalMs(f, E::VARNU_PROBE_STREAM_ACQUIRE, E::VARNU_PROBE_STREAM_RELEASE);
        sums["host_checkout_ms"].add(double(f.checkout_ns) / 1e6);
        sums["layer_surfaces_ms"].add(layers - double(f.checkout_ns) / 1e6);
        sums["layers_to_statements_ms"].add(intervalMs(f, E::VARNU_PROBE_STREAM_RELEASE,
                                                       E::VARNU_PROBE_PATHS_ACQUIRE));
        sums["statements_to_script_ms"].add(intervalMs(f, E::VARNU_PROBE_PATHS_ACQUIRE,
                                                       E::VARNU_PROBE_SCRIPT_TOP));
        sums["script_ms"].add(intervalMs(f, E::VARNU_PROBE_SCRIPT_TOP, E::VARNU_PROBE_MAIN_END));
        sums["main_ms"].add(intervalMs(f, E::VARNU_PROBE_MAIN_START, E::VARNU_PROBE_MAIN_END));
        // Without a console landmark the hook is taken to end at the iterate release. The overlay
        // interval then starts and ends at the same landmark and counts as 0 ms, not as missing.
        int end_of_hook = f.at_ns[E::VARNU_PROBE_CONSOLE] ? E::VARNU_PROBE_CONSOLE
                                                           : E::VARNU_PROBE_ITERATE_RELEASE;
        sums["after_script_ms"].add(intervalMs(f, E::VARNU_PROBE_MAIN_END, end_of_hook));
        // Runs from the same start as statements_to_script_ms to the same end as after_script_ms,
        // so it also contains the script itself.
        sums["after_statements_ms"].add(
            intervalMs(f, E::VARNU_PROBE_PATHS_ACQUIRE, end_of_hook));
        sums["overlay_ms"].add(intervalMs(f, end_of_hook, E::VARNU_PROBE_ITERATE_RELEASE));
        sums["time_stamp_ms"].add(intervalMs(f, E::VARNU_PROBE_ITERATE_RELEASE,
                                             E::VARNU_PROBE_ENTRY_END));
        // The pixel work of the frame's start: fill, copy, reversal of the output.
        pixel_allocations += double(f.allocations[E::VARNU_PROBE_STREAM_ACQUIRE] -
                                    f.allocations[E::VARNU_PROBE_FILL_START]);
        // Pixel-sized blocks the effect asked for; the host's own copies of
        // checked-out layers are the host's business.
        large_allocations += double(f.large_allocations[E::VARNU_PROBE_ENTRY_END] -
                                    f.large_allocations[E::VARNU_PROBE_ENTRY_START] -
                                    f.checkout_large_allocations);
        ++frames;
    }

    // An interval that no frame had is left out of the report instead of showing as 0. Times are
    // averaged over the frames that had them, allocations over all frames.
    void publish(benchmark::State& state) const {
        for (const auto& [name, sum] : sums)
            if (sum.count) state.counters[name] = sum.total / sum.count;
        if (frames) {
            state.counters["pixel_allocations"] = pixel_allocations / frames;
            state.counters["large_allocations"] = large_allocations / frames;
        }
    }
};

double frameMs(const VarnuProbeFrame& f) {
    return intervalMs(f, VARNU_PROBE_ENTRY_START, VARNU_PROBE_ENTRY_END);
}

// Checks that malloc really resolves to the counting version; otherwise every allocation figure
// would read 0 and look like a good result.
bool counterWorks() {
    AllocationScope scope;
    // The volatile pointer keeps the compiler from removing a malloc and free pair whose result is
    // not used.
    void* volatile p = std::malloc(kLargeAllocation);
    std::free(p);
    return scope.read().large_calls == 1;
}

void steadyFrames(benchmark::State& state, std::string key, FrameCase c) {
    // The check opens and closes a scope of its own, so it has to be over before the scope below
    // is opened.
    if (!counterWorks()) return state.SkipWithError("allocation counter is not in place");
    Session& session = Session::get();
    // May render the instance's first frame, which is why it comes before the scope and the timed
    // loop.
    Instance& instance = session.instanceFor(key, c);
    Split split;
    AllocationScope scope;
    for (auto _ : state) {
        const VarnuProbeFrame& f = session.render(instance);
        // Manual time is given in seconds: a frame of 12 ms is reported as 0.012.
        state.SetIterationTime(frameMs(f) / 1e3);
        split.add(f);
    }
    split.publish(state);
}

// Makes a new instance for every iteration, so each measured frame is the first of its instance.
void firstFrames(benchmark::State& state, FrameCase c) {
    Session& session = Session::get();
    Split split;
    AllocationScope scope;
    for (auto _ : state) {
        state.PauseTiming();
        // Setup is not part of the result, as only the time set by SetIterationTime counts. Its
        // allocations do not matter either, since Split uses differences between landmarks within
        // the frame.
        Instance& instance = session.newInstance(c);
        state.ResumeTiming();
        const VarnuProbeFrame& f = session.render(instance);
        state.SetIterationTime(frameMs(f) / 1e3);
        split.add(f);
    }
    split.publish(state);
}

// Pairs run before the timed ones: the first frames of a case still fault
// pages in and fill the pools.
constexpr int kWarmUpPairs = 5;

// The floor of a frame: the two reversing copies that every frame makes (the
// world into the output surface, the surface back into the world), through
// the kernel table the frame uses, over frame-sized buffers. A floor pass and
// a frame alternate, so that both see the same load and the same caches.
void frameAgainstFloor(benchmark::State& state, std::string key, FrameCase c) {
    Session& session = Session::get();
    Instance& instance = session.instanceFor(key, c);
    const int width = c.size.width, height = c.size.height, rowbytes = 4 * width;
    const std::size_t bytes = std::size_t(rowbytes) * std::size_t(height);
    PixelBuffer world(bytes), surface(bytes), world_back(bytes);
    fillPattern(world.data(), bytes, 7);
    auto floorPass = [&] {
        auto start = std::chrono::steady_clock::now();
        reversePixelRows(world.data(), rowbytes, surface.data(), rowbytes, width, height);
        reversePixelRows(surface.data(), rowbytes, world_back.data(), rowbytes, width, height);
        benchmark::ClobberMemory();
        return msSince(start);
    };
    for (int i = 0; i < kWarmUpPairs; ++i) {
        floorPass();
        session.render(instance);
    }
    Samples frames, floors;
    for (auto _ : state) {
        floors.add(floorPass());
        double frame = frameMs(session.render(instance));
        frames.add(frame);
        state.SetIterationTime(frame / 1e3);
    }
    // Reversing twice restores every byte: a kernel that does not is no floor.
    if (std::memcmp(world.data(), world_back.data(), bytes) != 0)
        return state.SkipWithError("the floor's two reversals do not restore the frame");
    frames.publish(state, "frame_ms");
    floors.publish(state, "floor_ms");
    pairwise(frames, floors, false).publish(state, "frame_per_floor");
    state.SetLabel(std::string("kernels: ") + chosenPixelKernels()->name);
}

// Frames of a script that keeps 10^6 live objects, in turn with frames of
// the same landmarks and no heap: what the heap adds to a frame (the
// end-of-frame collection walks what it has to), pair by pair.
void liveHeapAgainstEmpty(benchmark::State& state, std::string key, FrameCase heap_case) {
    Session& session = Session::get();
    FrameCase empty_case = heap_case;
    empty_case.script = kMarked;
    Instance& heap = session.instanceFor(key, heap_case);
    Instance& empty = session.instanceFor(key + "/empty_twin", empty_case);
    for (int i = 0; i < kWarmUpPairs; ++i) {
        session.render(heap);
        session.render(empty);
    }
    Samples heap_frames, empty_frames;
    for (auto _ : state) {
        const VarnuProbeFrame& with_heap = session.render(heap);
        if (!with_heap.at_ns[VARNU_PROBE_MAIN_END])
            return state.SkipWithError("the live-heap script ran without its whole heap");
        double heap_ms = frameMs(with_heap);
        heap_frames.add(heap_ms);
        empty_frames.add(frameMs(session.render(empty)));
        state.SetIterationTime(heap_ms / 1e3);
    }
    heap_frames.publish(state, "heap_frame_ms");
    empty_frames.publish(state, "empty_frame_ms");
    Samples extra = pairwise(heap_frames, empty_frames, true);
    extra.publish(state, "heap_extra_ms");
    // The full collection that comes every few frames is an outlier the
    // median hides: the mean counts it.
    double sum = 0;
    for (double v : extra.values()) sum += v;
    state.counters["heap_extra_ms_mean"] = extra.size() ? sum / double(extra.size()) : 0.0;
}

// Empty frames of one instance while another instance's script thread runs
// pure Python: how long a frame takes to reach its statements (wait_ms, from
// the entry to the first path suite call, which follows entering the
// interpreter, the banner and the cairo import; median and largest), beside
// the same interval of frames with no such thread, measured before the
// thread starts. The thread keeps running after, so this runs last.
void besideSpinningThread(benchmark::State& state, std::string key, FrameCase c) {
    Session& session = Session::get();
    Instance& instance = session.instanceFor(key, c);
    auto waitMs = [](const VarnuProbeFrame& f) {
        return intervalMs(f, VARNU_PROBE_ENTRY_START, VARNU_PROBE_PATHS_ACQUIRE);
    };
    Samples alone;
    for (int i = 0; i < 20; ++i) alone.add(waitMs(session.render(instance)));
    FrameCase spinning = c;
    spinning.script = kSpinningThread;
    session.instanceFor(key + "/spinning", spinning);
    Samples waits;
    double longest = 0;
    for (auto _ : state) {
        const VarnuProbeFrame& f = session.render(instance);
        double wait = waitMs(f);
        waits.add(wait);
        longest = std::max(longest, wait);
        state.SetIterationTime(frameMs(f) / 1e3);
    }
    alone.publish(state, "alone_wait_ms");
    waits.publish(state, "wait_ms");
    state.counters["longest_wait_ms"] = longest;
}

std::string sizeName(FrameSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The name doubles as the instance key. The library may call the function several times while it
// settles the iteration count, and each call then finds the same warmed-up instance.
void registerSteady(const std::string& name, FrameCase c) {
    benchmark::RegisterBenchmark(name.c_str(), steadyFrames, name, c)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

int registerFrameBenchmarks() {
    // A frame so small that its pixel work is nothing: what is left is the
    // fixed cost of a frame, mostly Python.
    const FrameSize tiny{16, 16};
    const FrameSize hd{1920, 1080};
    for (FrameSize size : {tiny, kFrameSizes[0], kFrameSizes[1], kFrameSizes[2]}) {
        std::string frame = sizeName(size);
        registerSteady("frame/empty/" + frame, {kEmpty, size});
        registerSteady("frame/empty_marked/" + frame, {kMarked, size});
        registerSteady("frame/empty_console_off/" + frame,
                       {kEmpty, size, Layers::input, false});
        registerSteady("frame/empty_four_layers/" + frame, {kEmpty, size, Layers::distinct});
        registerSteady("frame/circles/" + frame, {kCircles, size});
    }
    for (FrameSize size : {kFrameSizes[0], hd}) {
        std::string name = "frame/empty_against_floor/" + sizeName(size);
        benchmark::RegisterBenchmark(name.c_str(), frameAgainstFloor, name,
                                     FrameCase{kEmpty, size})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        name = "frame/live_heap_against_empty/" + sizeName(size);
        benchmark::RegisterBenchmark(name.c_str(), liveHeapAgainstEmpty, name,
                                     FrameCase{kLiveHeap, size})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    registerSteady("frame/extra_collection/" + sizeName(hd), {kMarkedCollect, hd});
    registerSteady("frame/extra_architecture_call/" + sizeName(hd), {kMarkedArchitecture, hd});
    registerSteady("frame/extra_collection_after_freeze/" + sizeName(hd),
                   {kMarkedCollectFrozen, hd});
    registerSteady("overlay/stamp_params/" + sizeName(hd),
                   {kMarked, hd, Layers::input, true, true, false});
    registerSteady("overlay/stamp_time/" + sizeName(hd),
                   {kMarked, hd, Layers::input, true, false, true});
    benchmark::RegisterBenchmark(("frame/first_of_instance/" + sizeName(hd)).c_str(), firstFrames,
                                 FrameCase{kMarked, hd})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    // Last: the thread it starts runs to the end of the process.
    std::string spinning = "frame/beside_spinning_thread/" + sizeName(tiny);
    benchmark::RegisterBenchmark(spinning.c_str(), besideSpinningThread, spinning,
                                 FrameCase{kEmpty, tiny})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(200);
    return 0;
}

// Only names and cases are registered during static initialization; the host is created later by
// Session::get().
const int registered = registerFrameBenchmarks();

}  // namespace
}  // namespace bench
