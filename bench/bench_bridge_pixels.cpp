// The bridge's own pixel code, compiled in from varnu_python/bridge: the
// byte reversal in place (`swizzleWorld`) and as the reversing copy that the
// frame makes into and out of its surfaces, and a frame's whole surface
// round trip (surface made over a pooled buffer, reversed in, written back),
// with the heap allocations it makes per frame.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstring>
#include <string>

#include "allocation_counter.h"
#include "bridge/pixel_buffers.h"
#include "bridge/pixel_order.h"
#include "frame_buffers.h"
#include "interleaved_samples.h"

namespace bench {
namespace {

constexpr int kRowPadding = 52;  // as the reference kernels' padded rows

// Builds a header that only points at the pixels; the buffer stays with the caller and must
// outlive the world. Fields not set here are zero.
PF_LayerDef worldOver(std::uint8_t* data, FrameSize size, int rowbytes) {
    PF_LayerDef world{};
    world.data = reinterpret_cast<PF_Pixel*>(data);
    world.rowbytes = rowbytes;
    world.width = size.width;
    world.height = size.height;
    return world;
}

// A row of 1280 pixels takes 5120 bytes tight and 5172 padded.
int rowbytesFor(FrameSize size, bool padded) { return 4 * size.width + (padded ? kRowPadding : 0); }

// Counts pixel bytes without the row padding, so tight and padded runs can be compared: 1280x720
// gives 3686400 bytes per iteration either way. The conversion to int64_t comes first so that the
// whole product is computed in 64 bits.
void setFrameCounters(benchmark::State& state, FrameSize size) {
    state.SetBytesProcessed(int64_t(state.iterations()) * 4 * size.width * size.height);
}

// Exactly one source of memory is in use: the warm buffer has size 0 in a cold run, and the
// rotating set is null in a warm one. In the warm run each pass reverses what the pass before
// left, which costs the same work.
void swizzleInPlace(benchmark::State& state, FrameSize size, bool cold, bool padded) {
    int rowbytes = rowbytesFor(size, padded);
    // Includes the padding after the last row, so every row can be treated as a full stride.
    std::size_t bytes = std::size_t(rowbytes) * size.height;
    PixelBuffer warm(cold ? 0 : bytes);
    RotatingBuffers* worlds = cold ? &coldSet(bytes, 0) : nullptr;
    for (auto _ : state) {
        // The header is rebuilt in each pass because a cold run moves to another buffer every
        // time.
        PF_LayerDef world = worldOver(cold ? worlds->next() : warm.data(), size, rowbytes);
        swizzleWorld(&world);
        // Makes the compiler treat memory as read and changed here, so the pixel writes cannot be
        // optimized away or merged between passes.
        benchmark::ClobberMemory();
    }
    setFrameCounters(state, size);
}

// Source and destination share one stride, so the padded case has padding on both sides of the
// copy.
void reversingCopy(benchmark::State& state, FrameSize size, bool cold, bool padded) {
    int rowbytes = rowbytesFor(size, padded);
    std::size_t bytes = std::size_t(rowbytes) * size.height;
    PixelBuffer warm_src(cold ? 0 : bytes), warm_dst(cold ? 0 : bytes);
    RotatingBuffers* sources = cold ? &coldSet(bytes, 0) : nullptr;
    RotatingBuffers* destinations = cold ? &coldSet(bytes, 1) : nullptr;
    for (auto _ : state) {
        const std::uint8_t* src = cold ? sources->next() : warm_src.data();
        std::uint8_t* dst = cold ? destinations->next() : warm_dst.data();
        // Strides are passed in bytes but the width in pixels; the padding is the difference
        // between rowbytes and 4 * width.
        reversePixelRows(src, rowbytes, dst, rowbytes, size.width, size.height);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state, size);
}

// The reversing copy a frame runs (cold, frame-sized, between buffers) in
// turn with a cold memcpy of the same frame, from the same rotating sets:
// the headline ratio, pair by pair.
void reversingCopyAgainstMemcpy(benchmark::State& state, FrameSize size) {
    const int rowbytes = 4 * size.width;
    const std::size_t bytes = std::size_t(rowbytes) * std::size_t(size.height);
    RotatingBuffers& sources = coldSet(bytes, 0);
    RotatingBuffers& destinations = coldSet(bytes, 1);
    auto reversal = [&] {
        const std::uint8_t* src = sources.next();
        std::uint8_t* dst = destinations.next();
        auto start = std::chrono::steady_clock::now();
        reversePixelRows(src, rowbytes, dst, rowbytes, size.width, size.height);
        benchmark::ClobberMemory();
        return msSince(start);
    };
    auto copy = [&] {
        const std::uint8_t* src = sources.next();
        std::uint8_t* dst = destinations.next();
        auto start = std::chrono::steady_clock::now();
        std::memcpy(dst, src, bytes);
        benchmark::ClobberMemory();
        return msSince(start);
    };
    for (int i = 0; i < 3; ++i) {
        reversal();
        copy();
    }
    Samples reversals, copies;
    for (auto _ : state) {
        double ms = reversal();
        reversals.add(ms);
        copies.add(copy());
        state.SetIterationTime(ms / 1e3);
    }
    reversals.publish(state, "reversal_ms");
    copies.publish(state, "memcpy_ms");
    pairwise(reversals, copies, false).publish(state, "reversal_per_memcpy");
    setFrameCounters(state, size);
    state.SetLabel(std::string("kernels: ") + chosenPixelKernels()->name);
}

// The plain loop, the fallback for processors without SSSE3.
void reversingCopyPlain(benchmark::State& state, FrameSize size) {
    // The 4ull factor makes the product unsigned 64-bit from the start, before width and height
    // are multiplied in.
    std::size_t bytes = 4ull * size.width * size.height;
    PixelBuffer src(bytes), dst(bytes);
    for (auto _ : state) {
        // The plain routine handles one run of pixels, so the rows are walked here. Rows are
        // tight: at a width of 1280, row 2 starts at byte 10240 in both buffers.
        for (int r = 0; r < size.height; ++r)
            reversePixelsPlain(src.data() + std::size_t(r) * 4 * size.width,
                               dst.data() + std::size_t(r) * 4 * size.width, size.width);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state, size);
}

// One frame's output round trip as the bridge makes it: a surface over a
// pooled buffer holding the world reversed, then written back and released.
void surfaceRoundTrip(benchmark::State& state, FrameSize size) {
    std::size_t bytes = 4ull * size.width * size.height;
    PixelBuffer output(bytes);
    PF_LayerDef world = worldOver(output.data(), size, 4 * size.width);
    // This surface is made and released before the scope opens, so the cost of creating the pooled
    // buffer is left out of the per-frame figures.
    cairo_surface_destroy(newSurfaceFromWorld(&world));  // the pool's buffer exists from now on
    // Declared outside the block below so that the result outlives the scope it is read from.
    AllocationCount allocations;
    {
        AllocationScope scope;
        for (auto _ : state) {
            // Each pass makes and destroys its own surface, so what a surface needs beyond the
            // pooled pixels shows up in the counts.
            cairo_surface_t* surface = newSurfaceFromWorld(&world);
            copySurfaceToWorld(surface, &world);
            cairo_surface_destroy(surface);
            benchmark::ClobberMemory();
        }
        // Read before the counters are filled in, because their string keys can allocate as well
        // and are not part of a frame.
        allocations = scope.read();
    }
    setFrameCounters(state, size);
    // Avoids a division by zero when no iteration ran. With 100 calls in 50 iterations the counter
    // shows 2.
    double frames = state.iterations() ? double(state.iterations()) : 1.0;
    state.counters["allocations_per_frame"] = double(allocations.calls) / frames;
    state.counters["allocated_bytes_per_frame"] = double(allocations.bytes) / frames;
    state.counters["large_allocations_per_frame"] = double(allocations.large_calls) / frames;
}

// The reversals on their own allocate nothing at all.
void reversalAllocations(benchmark::State& state, FrameSize size) {
    // Both reversals run in every pass, so the one counter covers them together. No byte rate is
    // set, as the count is the result here and not the speed.
    std::size_t bytes = 4ull * size.width * size.height;
    PixelBuffer a(bytes), b(bytes);
    PF_LayerDef world = worldOver(a.data(), size, 4 * size.width);
    AllocationCount allocations;
    {
        // Opened after both buffers exist, so their own allocations are not counted.
        AllocationScope scope;
        for (auto _ : state) {
            swizzleWorld(&world);
            reversePixelRows(a.data(), 4 * size.width, b.data(), 4 * size.width, size.width,
                             size.height);
        }
        allocations = scope.read();
    }
    state.counters["allocations_per_frame"] =
        double(allocations.calls) / double(state.iterations() ? state.iterations() : 1);
}

int registerBridgePixelBenchmarks() {
    for (FrameSize size : kFrameSizes) {
        std::string frame = std::to_string(size.width) + "x" + std::to_string(size.height);
        for (bool padded : {false, true})
            for (bool cold : {false, true}) {
                std::string tail = std::string(cold ? "cold/" : "warm/") + frame +
                                   (padded ? "/padded" : "");
                benchmark::RegisterBenchmark(("bridge_swizzle/in_place/" + tail).c_str(),
                                             swizzleInPlace, size, cold, padded)
                    ->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark(("bridge_swizzle/reversing_copy/" + tail).c_str(),
                                             reversingCopy, size, cold, padded)
                    ->Unit(benchmark::kMicrosecond);
            }
        benchmark::RegisterBenchmark(
            ("bridge_swizzle/reversing_copy_against_memcpy/cold/" + frame).c_str(),
            reversingCopyAgainstMemcpy, size)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("bridge_swizzle/reversing_copy_plain/warm/" + frame).c_str(),
                                     reversingCopyPlain, size)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("bridge_surface/round_trip/warm/" + frame).c_str(),
                                     surfaceRoundTrip, size)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("bridge_swizzle/allocations/" + frame).c_str(),
                                     reversalAllocations, size)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}

// Initializing this constant runs the registration before main, so the benchmarks are known when
// the library starts. The value itself has no meaning.
const int registered = registerBridgePixelBenchmarks();

}  // namespace
}  // namespace bench
