// The stand-in host's pixel callbacks as the frame filter calls them: `fill`
// of the whole output with opaque black and `copy` of the input onto the
// output, both rectangles null. Warm: the same worlds every time; cold:
// worlds rotating through four times the last-level cache.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "allocation_counter.h"
#include "frame_buffers.h"
#include "varnu_host/host.h"

namespace bench {
namespace {

using varnu::host::Host;
using varnu::host::World;

// Alpha comes first in PF_Pixel, so this is full alpha with all colours at 0.
constexpr PF_Pixel kOpaqueBlack{255, 0, 0, 0};

std::vector<World> worldsFor(FrameSize size, bool cold) {
    std::size_t bytes = 4ull * size.width * size.height;
    // Rounds up to whole worlds. With a cache of 32 MiB, four times that is 134217728 bytes, and
    // 1280x720 frames of 3686400 bytes give 37 worlds.
    std::size_t count = cold ? (4 * lastLevelCacheBytes() + bytes - 1) / bytes : 1;
    std::vector<World> worlds;
    // A cold run gets at least two worlds even when one frame exceeds four caches, so that
    // consecutive calls never touch the same one.
    for (std::size_t i = 0; i < (count < 2 && cold ? 2 : count); ++i)
        worlds.emplace_back(size.width, size.height, PF_Pixel{255, 10, 20, 30});
    return worlds;
}

// The byte rate covers one frame per iteration. The allocation counter falls back to 0 when no
// iteration ran, which avoids dividing by zero.
void reportFrame(benchmark::State& state, FrameSize size, const AllocationCount& allocations) {
    std::size_t bytes = 4ull * size.width * size.height;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["allocations_per_call"] =
        state.iterations() ? double(allocations.calls) / double(state.iterations()) : 0.0;
}

void hostFill(benchmark::State& state, FrameSize size, bool cold) {
    // Only the callback table of this host is used; no effect is rendered.
    Host host;
    PF_InData& in = host.in_data();
    std::vector<World> worlds = worldsFor(size, cold);
    std::size_t next = 0;
    AllocationCount allocations;
    {
        // Opened after the host and the worlds are built, so that only allocations made during the
        // calls are counted.
        AllocationScope scope;
        for (auto _ : state) {
            World& world = worlds[next];
            // Wraps round at the end of the list. With the single warm world the index stays at 0,
            // since (0 + 1) % 1 is 0.
            next = (next + 1) % worlds.size();
            in.utils->fill(in.effect_ref, &kOpaqueBlack, nullptr, &world.def());
            benchmark::ClobberMemory();
        }
        allocations = scope.read();
    }
    reportFrame(state, size, allocations);
}

void hostCopy(benchmark::State& state, FrameSize size, bool cold) {
    Host host;
    PF_InData& in = host.in_data();
    // Both lists are made with the same arguments and so have equal length, which lets one index
    // serve for both.
    std::vector<World> sources = worldsFor(size, cold), destinations = worldsFor(size, cold);
    std::size_t next = 0;
    AllocationCount allocations;
    {
        AllocationScope scope;
        for (auto _ : state) {
            World& src = sources[next];
            World& dst = destinations[next];
            next = (next + 1) % sources.size();
            // Copies between two separate worlds, so a cold run brings in fresh memory for reading
            // and for writing.
            in.utils->copy(in.effect_ref, &src.def(), &dst.def(), nullptr, nullptr);
            benchmark::ClobberMemory();
        }
        allocations = scope.read();
    }
    reportFrame(state, size, allocations);
}

int registerHostBenchmarks() {
    for (FrameSize size : kFrameSizes) {
        std::string frame = std::to_string(size.width) + "x" + std::to_string(size.height);
        // Gives four benchmarks per frame size, fill and copy each warm and cold, with names such
        // as host/copy/cold/1280x720.
        for (bool cold : {false, true}) {
            std::string temperature = cold ? "cold/" : "warm/";
            benchmark::RegisterBenchmark(("host/fill/" + temperature + frame).c_str(), hostFill,
                                         size, cold)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("host/copy/" + temperature + frame).c_str(), hostCopy,
                                         size, cold)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return 0;
}

// Runs the registration during static initialization, before the library looks for benchmarks to
// run.
const int registered = registerHostBenchmarks();

}  // namespace
}  // namespace bench
