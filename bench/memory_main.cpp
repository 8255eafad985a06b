// Resident memory of the effect in one process: after 100 and after 10,000
// frames of one instance (growth per frame would show there), with the C
// heap's live bytes beside it so that a leak can be told from the allocator
// keeping pages, and what each further instance (its own interpreter) adds.
// Prints one JSON object.
//   varnu-bench-memory [--frames N] [--instances K] [--width W --height H]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "allocation_counter.h"
#include "varnu_host/host.h"
#include "varnu_python_ids.h"

namespace {

using varnu::host::Host;
using varnu::host::Instance;
using varnu::host::ParamRef;
using varnu::host::RenderSettings;
using varnu::host::World;

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct Options {
    int frames = 10000;
    int instances = 5;
    int width = 640, height = 360;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        int value = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--frames")) o.frames = value;
        else if (!std::strcmp(argv[i], "--instances")) o.instances = value;
        else if (!std::strcmp(argv[i], "--width")) o.width = value;
        else if (!std::strcmp(argv[i], "--height")) o.height = value;
        else {
            std::fprintf(stderr, "varnu-bench-memory: unknown option %s; stopping\n", argv[i]);
            std::exit(2);
        }
    }
    if (o.frames < 100) o.frames = 100;
    return o;
}

Instance& newInstance(Host& host, const Options& o) {
    Instance& instance = host.add_instance();
    host.sequence_setup(instance);
    instance.set_input(World(o.width, o.height, PF_Pixel{255, 40, 90, 160}));
    instance.set(ParamRef::id(kIdFolder), double(kFolderArtist));
    instance.set(ParamRef::id(kIdFile), 0.0);  // the empty script
    return instance;
}

void render(Host& host, Instance& instance, int32_t frame) {
    RenderSettings settings;
    settings.current_time = frame;
    host.render(instance, settings);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    Host host(VARNU_BENCH_EFFECT);
    host.global_setup();
    host.params_setup();
    Instance& first = newInstance(host, o);
    // Checkpoints: frame 100, then ten more evenly up to the last frame.
    std::string series = "";
    long after_100 = 0, after_all = 0;
    std::int64_t heap_100 = 0, heap_all = 0;
    int step = (o.frames - 100) / 10 > 0 ? (o.frames - 100) / 10 : 1;
    for (int32_t frame = 0; frame < o.frames; ++frame) {
        render(host, first, frame);
        int done = frame + 1;
        if (done == 100 || (done > 100 && (done - 100) % step == 0) || done == o.frames) {
            long rss = residentKb();
            std::int64_t heap = bench::liveHeapBytes();
            if (done == 100) after_100 = rss, heap_100 = heap;
            after_all = rss;
            heap_all = heap;
            char point[120];
            std::snprintf(point, sizeof point, "%s[%d, %ld, %lld]", series.empty() ? "" : ", ",
                          done, rss, static_cast<long long>(heap / 1024));
            series += point;
        }
    }

    long before_instances = after_all;
    for (int k = 0; k < o.instances; ++k) {
        Instance& more = newInstance(host, o);
        for (int f = 0; f < 10; ++f) render(host, more, f);
    }
    long after_instances = residentKb();

    std::printf("{\"frame_size\": \"%dx%d\", \"frames\": %d, \"rss_kb_after_100\": %ld, "
                "\"rss_kb_after_last\": %ld, \"rss_growth_kb\": %ld, "
                "\"heap_growth_kb\": %lld, \"further_instances\": %d, "
                "\"per_further_instance_kb\": %ld, "
                "\"series_frame_rss_kb_heap_kb\": [%s]}\n",
                o.width, o.height, o.frames, after_100, after_all, after_all - after_100,
                static_cast<long long>((heap_all - heap_100) / 1024), o.instances,
                o.instances ? (after_instances - before_instances) / o.instances : 0,
                series.c_str());
    return 0;
}
