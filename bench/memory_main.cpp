// Resident memory of the effect in one process: after 100 and after 10,000
// frames of one instance (growth per frame would show there), and what each
// further instance (its own interpreter) adds. Prints one JSON object.
//   varnu-bench-memory [--frames N] [--instances K] [--width W --height H]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "varnu_host/host.h"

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
    instance.set(ParamRef::id(71), 1.0);
    instance.set(ParamRef::id(70), 0.0);  // the empty script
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
    int32_t frame = 0;
    for (; frame < 100; ++frame) render(host, first, frame);
    long after_100 = residentKb();
    for (; frame < o.frames; ++frame) render(host, first, frame);
    long after_all = residentKb();

    long before_instances = after_all;
    for (int k = 0; k < o.instances; ++k) {
        Instance& more = newInstance(host, o);
        for (int f = 0; f < 10; ++f) render(host, more, f);
    }
    long after_instances = residentKb();

    std::printf("{\"frame_size\": \"%dx%d\", \"rss_kb_after_100_frames\": %ld, "
                "\"rss_kb_after_%d_frames\": %ld, \"growth_100_to_10000_kb\": %ld, "
                "\"further_instances\": %d, \"per_further_instance_kb\": %ld}\n",
                o.width, o.height, after_100, o.frames, after_all, after_all - after_100,
                o.instances,
                o.instances ? (after_instances - before_instances) / o.instances : 0);
    return 0;
}
