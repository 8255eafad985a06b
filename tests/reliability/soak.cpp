// Soak: thousands of frames of one instance with a drawing script and with a
// failing one. Resident memory, open files and host handles must stay flat.
//   reliability_soak [FRAMES]     (default 10000 for each script)
// Prints a table of the figures and exits non-zero when any of them grows
// beyond its bound after the warm-up.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "frame_invariants.h"

namespace {

using namespace reliability;

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages_total = 0, pages_resident = 0;
    statm >> pages_total >> pages_resident;
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int openFiles() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count - 1;  // the directory being read
}

struct Figures {
    long rss_kib;
    int files;
    int handles;
};

// Runs `frames` frames of one script and reports whether it stayed flat.
bool soak(const char* label, int script, int frames) {
    Host host(VARNU_RELIABILITY_PLUGIN);
    host.global_setup();
    host.params_setup();
    Instance& instance = host.add_instance();
    host.sequence_setup(instance);
    instance.set_input(inputWorld(640, 360));
    instance.set_layer(ParamRef::id(kIdLayer0), inputWorld(160, 90));
    instance.set(ParamRef::id(kIdFolder), double(kFolderExamples));
    instance.set(ParamRef::id(kIdFile), double(script));

    const int warm_up = frames / 10 > 0 ? frames / 10 : 1;
    Figures after_warm_up{}, last{};
    auto start = std::chrono::steady_clock::now();
    std::printf("%-8s %7s %10s %6s %8s\n", label, "frame", "rss KiB", "files", "handles");
    for (int n = 0; n < frames; ++n) {
        RenderSettings settings;
        settings.current_time = n;
        RenderResult result = host.render(instance, settings);
        if (result.command.err != PF_Err_NONE) {
            std::fprintf(stderr, "soak %s: frame %d returned error %d; stopping\n", label, n,
                         int(result.command.err));
            return false;
        }
        bool report = n + 1 == warm_up || (n + 1) % (frames / 10 > 0 ? frames / 10 : 1) == 0;
        if (report) {
            last = {residentKiB(), openFiles(), host.live_handles()};
            if (n + 1 == warm_up) after_warm_up = last;
            std::printf("%-8s %7d %10ld %6d %8d\n", label, n + 1, last.rss_kib, last.files, last.handles);
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long growth = last.rss_kib - after_warm_up.rss_kib;
    std::printf("%-8s %d frames in %.1f s (%.2f ms a frame); after warm-up: rss %+ld KiB, files %+d, handles %+d\n",
                label, frames, seconds, 1000 * seconds / frames, growth, last.files - after_warm_up.files,
                last.handles - after_warm_up.handles);
    // A leak of one small object per frame is some 40 bytes x frames; allow
    // allocator noise of a few MiB, not growth in proportion to the frames.
    const long allowed_kib = 8 * 1024;
    bool flat = growth <= allowed_kib && last.files == after_warm_up.files &&
                last.handles == after_warm_up.handles;
    if (!flat) std::printf("%-8s NOT FLAT (allowed rss growth %ld KiB)\n", label, allowed_kib);
    host.sequence_setdown(instance);
    return flat;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (frames < 10) {
        std::fprintf(stderr, "usage: %s [FRAMES]   (at least 10)\n", argv[0]);
        return 2;
    }
    bool drawing = soak("drawing", 27, frames);
    bool failing = soak("failing", 28, frames);
    return drawing && failing ? 0 : 1;
}
