// Reference figures that need nothing of the project: memcpy of a frame,
// warm (the same buffers every time) and cold (buffers rotating through
// more than the last-level cache), and this file's own byte reversals, in
// place and as a reversing copy, with tight and padded rows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_buffers.h"
#include "reference_reversal.h"

namespace bench {
namespace {

// Row padding of the "padded" worlds: not a multiple of 16, so that rows
// after the first start unaligned for vector loads.
constexpr int kRowPadding = 52;

std::string sizeName(FrameSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Takes the pixel bytes of a frame, without padding, and also publishes them, so that a rate can
// be turned back into a time per frame.
void setFrameCounters(benchmark::State& state, std::size_t frame_bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(frame_bytes));
    state.counters["frame_bytes"] = static_cast<double>(frame_bytes);
}

void memcpyWarm(benchmark::State& state, FrameSize size) {
    std::size_t bytes = 4ull * size.width * size.height;
    PixelBuffer src(bytes), dst(bytes);
    // The source gets known contents before the timed loop starts, so writing them is not part of
    // the result.
    fillPattern(src.data(), bytes, 7);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state, bytes);
}

// Every pass takes the next buffer from each set, so by the time a buffer comes round again the
// others have pushed it out of the cache.
void memcpyCold(benchmark::State& state, FrameSize size) {
    std::size_t bytes = 4ull * size.width * size.height;
    RotatingBuffers& sources = coldSet(bytes, 0);
    RotatingBuffers& destinations = coldSet(bytes, 1);
    for (auto _ : state) {
        std::memcpy(destinations.next(), sources.next(), bytes);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state, bytes);
    // Shows how many buffers the rotation used, which depends on the machine.
    state.counters["buffers"] = static_cast<double>(sources.count());
}

// One reversal routine with its name in the report and a test for whether this processor can run
// it. The test must come before any call to run, as an unsupported instruction ends the process.
struct Kernel {
    const char* name;
    ReversalKernel run;
    bool (*available)();
};

// Fills the availability slot of the scalar loop, which needs no special instructions.
bool always() { return true; }

const Kernel kKernels[] = {
    {"scalar", reverseScalar, always},
#ifdef BENCH_X86_KERNELS
    {"ssse3", reverseSsse3, cpuHasSsse3},
    {"avx2", reverseAvx2, cpuHasAvx2},
    {"avx2_stream", reverseAvx2Stream, cpuHasAvx2},
#endif
};

// True when the kernel gives the scalar loop's bytes on a small world with
// an odd width and padded rows, padding included.
bool matchesScalar(ReversalKernel kernel) {
    // The odd width leaves pixels over after the vector steps: 37 pixels are 148 bytes, which is 9
    // steps of 16 with 4 left, or 4 steps of 32 with 20 left. With the padding the stride is 200,
    // so the world has 1000 bytes.
    const int width = 37, height = 5, stride = 4 * width + kRowPadding;
    std::vector<std::uint8_t> src(static_cast<std::size_t>(stride) * height);
    fillPattern(src.data(), src.size(), 3);
    // Both outputs start as copies of the source, so bytes a kernel leaves alone compare equal,
    // and a write that strays into the padding shows as a difference.
    std::vector<std::uint8_t> expected = src, actual = src;
    reverseScalar(src.data(), stride, expected.data(), stride, width, height);
    kernel(src.data(), stride, actual.data(), stride, width, height);
    std::vector<std::uint8_t> in_place = src;
    // Runs again with source and destination the same, since a kernel can be right as a copy and
    // still overwrite pixels it has yet to read.
    kernel(in_place.data(), stride, in_place.data(), stride, width, height);
    return actual == expected && in_place == expected;
}

void reverseInPlace(benchmark::State& state, Kernel kernel, FrameSize size, bool cold,
                    bool padded) {
    // Checked at the start of every run, outside the timed loop, so that no speed is reported for
    // a kernel with wrong output.
    if (!matchesScalar(kernel.run)) return state.SkipWithError("kernel differs from scalar");
    int stride = 4 * size.width + (padded ? kRowPadding : 0);
    std::size_t bytes = static_cast<std::size_t>(stride) * size.height;
    if (cold) {
        // The set is held by reference and not built here as a local, so its buffers can be reused
        // by later benchmarks of the same byte size.
        RotatingBuffers& worlds = coldSet(bytes, 0);
        for (auto _ : state) {
            std::uint8_t* world = worlds.next();
            kernel.run(world, stride, world, stride, size.width, size.height);
            benchmark::ClobberMemory();
        }
    } else {
        PixelBuffer world(bytes);
        for (auto _ : state) {
            // The same pointer is passed as source and destination, the case that matchesScalar()
            // covers with its second run.
            kernel.run(world.data(), stride, world.data(), stride, size.width, size.height);
            benchmark::ClobberMemory();
        }
    }
    // Uses the visible pixels only, though the buffers include padding, so that padded and tight
    // rows give comparable rates.
    setFrameCounters(state, 4ull * size.width * size.height);
}

// Differs from reverseInPlace() in reading one buffer and writing another, so twice as much memory
// passes through the cache for each frame.
void reverseCopy(benchmark::State& state, Kernel kernel, FrameSize size, bool cold,
                 bool padded) {
    if (!matchesScalar(kernel.run)) return state.SkipWithError("kernel differs from scalar");
    int stride = 4 * size.width + (padded ? kRowPadding : 0);
    std::size_t bytes = static_cast<std::size_t>(stride) * size.height;
    if (cold) {
        RotatingBuffers& sources = coldSet(bytes, 0);
        // The second argument differs from that of the sources, which keeps the two sides of the
        // copy in separate sets.
        RotatingBuffers& destinations = coldSet(bytes, 1);
        for (auto _ : state) {
            kernel.run(sources.next(), stride, destinations.next(), stride, size.width,
                       size.height);
            benchmark::ClobberMemory();
        }
    } else {
        PixelBuffer src(bytes), dst(bytes);
        for (auto _ : state) {
            kernel.run(src.data(), stride, dst.data(), stride, size.width, size.height);
            benchmark::ClobberMemory();
        }
    }
    setFrameCounters(state, 4ull * size.width * size.height);
}

// Registers the plain memcpy figures first, as the yardstick for the reversals that follow.
int registerReferenceBenchmarks() {
    for (FrameSize size : kFrameSizes) {
        std::string frame = sizeName(size);
        benchmark::RegisterBenchmark(("memcpy/warm/" + frame).c_str(), memcpyWarm, size)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("memcpy/cold/" + frame).c_str(), memcpyCold, size)
            ->Unit(benchmark::kMicrosecond);
    }
    for (FrameSize size : kFrameSizes) {
        std::string frame = sizeName(size);
        // Padding outermost so that the cached cold buffers are made once per shape.
        for (bool padded : {false, true})
            for (const Kernel& kernel : kKernels)
                for (bool cold : {false, true}) {
                    // A kernel the processor lacks is not registered at all, so it is absent from
                    // the report instead of showing as an error.
                    if (!kernel.available()) continue;  // this CPU cannot run it
                    // Gives tails such as avx2/cold/1280x720/padded; tight rows have no suffix.
                    std::string tail = std::string(kernel.name) + (cold ? "/cold/" : "/warm/") +
                                       frame + (padded ? "/padded" : "");
                    benchmark::RegisterBenchmark(("ref_reverse_in_place/" + tail).c_str(),
                                                 reverseInPlace, kernel, size, cold, padded)
                        ->Unit(benchmark::kMicrosecond);
                    benchmark::RegisterBenchmark(("ref_reverse_copy/" + tail).c_str(),
                                                 reverseCopy, kernel, size, cold, padded)
                        ->Unit(benchmark::kMicrosecond);
                }
    }
    return 0;
}

// The initializer does the registration before main starts; nothing reads the 0 it returns.
const int registered = registerReferenceBenchmarks();

}  // namespace
}  // namespace bench
