// The frei0r module's own cost at 1920x1080, beside a memcpy of the same
// frame in the same run: the two pixel conversions (opaque frames and
// frames with alpha), and a whole frame of the empty script through the
// module's parts against the same frame through the stand-in host alone.
// bench/frei0r_ffmpeg.py sets the module in ffmpeg beside ffmpeg's own
// conversion.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "effect_instance.h"
#include "host_service.h"
#include "pixel_conversions.h"
#include "varnu_host/host.h"
#include "varnu_python_ids.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

std::vector<uint32_t> frame(bool opaque) {
    std::vector<uint32_t> pixels(kPixels);
    for (size_t i = 0; i < kPixels; ++i)
        pixels[i] = (uint32_t(i * 2654435761u) & (opaque ? 0xFFFFFFFFu : 0x7FFFFFFFu)) |
                    (opaque ? 0xFF000000u : 0u);
    return pixels;
}

void memcpyFrame(benchmark::State& state) {
    std::vector<uint32_t> from = frame(true), to(kPixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kPixels * 4);
        benchmark::DoNotOptimize(to.data());
    }
}

void toWorld(benchmark::State& state, bool opaque) {
    std::vector<uint32_t> from = frame(opaque);
    varnu::host::World world(kWidth, kHeight);
    for (auto _ : state) {
        varnu::adapter::straight_rgba_to_world(from.data(), world);
        benchmark::DoNotOptimize(world.row(0));
    }
}

void fromWorld(benchmark::State& state, bool opaque) {
    std::vector<uint32_t> pixels = frame(opaque), to(kPixels);
    varnu::host::World world(kWidth, kHeight);
    varnu::adapter::straight_rgba_to_world(pixels.data(), world);
    for (auto _ : state) {
        varnu::adapter::world_to_straight_rgba(world, to.data());
        benchmark::DoNotOptimize(to.data());
    }
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Also counts the page faults per frame once the first frame made the
// instance's worlds.
void throughModule(benchmark::State& state) {
    auto lock = varnu::adapter::HostService::lock();
    varnu::adapter::EffectInstance instance(kWidth, kHeight, 1);
    instance.set(0, std::string("0"));  // the empty script
    std::vector<uint32_t> in = frame(true), out(kPixels);
    const uint32_t* inputs[] = {in.data()};
    int n = 0;
    instance.update(n++ / 24.0, inputs, out.data());
    long faults = minor_faults();
    for (auto _ : state) instance.update(n++ / 24.0, inputs, out.data());
    state.counters["faults/frame"] =
        benchmark::Counter(double(minor_faults() - faults) / double(state.iterations()));
}

void throughHost(benchmark::State& state) {
    auto lock = varnu::adapter::HostService::lock();
    varnu::host::Host host(varnu::adapter::HostService::plugin_path());
    host.global_setup();
    host.params_setup();
    varnu::host::Instance& instance = host.add_instance();
    host.sequence_setup(instance);
    auto input = std::make_shared<varnu::host::World>(kWidth, kHeight, PF_Pixel{255, 128, 128, 128});
    instance.set_input(input);
    instance.set(varnu::host::ParamRef::id(kIdFile), 0.0);
    varnu::host::RenderSettings settings;
    settings.time_scale = 24;
    for (auto _ : state) {
        if (state.range(0)) host.frame_setup(instance, settings);
        benchmark::DoNotOptimize(host.render(instance, settings).output.row(0));
        ++settings.current_time;
    }
    host.remove_instance(instance);
}

}  // namespace

int main(int argc, char** argv) {
    // The artist's folder is the benchmarks' scripts: file 0 draws nothing.
    setenv("VARNU_SCRIPT_FOLDER", VARNU_BENCH_SCRIPTS "/", 1);
    benchmark::RegisterBenchmark("frei0r/memcpy/1920x1080", memcpyFrame)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frei0r/to_world/opaque/1920x1080", toWorld, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frei0r/to_world/alpha/1920x1080", toWorld, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frei0r/from_world/opaque/1920x1080", fromWorld, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frei0r/from_world/alpha/1920x1080", fromWorld, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frei0r/frame/host/1920x1080", throughHost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frei0r/frame/module/1920x1080", throughModule)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
