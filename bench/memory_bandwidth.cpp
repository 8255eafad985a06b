// Copy bandwidth with N threads: each thread copies its own buffer, larger
// than the whole last-level cache, into another, over and over; the figure is
// the bytes copied by all of them per second of wall time. Run beside the
// renderer's --jobs table, it tells how far N of anything that streams frames
// through memory can scale on this machine at this moment.
//   varnu-bench-bandwidth --threads N [--mib-per-thread M] [--copies K]
// Prints one JSON object: {"threads", "mib_per_thread", "copies", "seconds", "gb_per_s"}.
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame_buffers.h"

namespace {

struct Options {
    int threads = 1;
    int mib_per_thread = 64;
    int copies = 8;
};

bool parse(int argc, char** argv, Options* options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        int value = std::atoi(argv[i + 1]);
        if (value < 1) return false;
        if (flag == "--threads")
            options->threads = value;
        else if (flag == "--mib-per-thread")
            options->mib_per_thread = value;
        else if (flag == "--copies")
            options->copies = value;
        else
            return false;
    }
    return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: %s --threads N [--mib-per-thread M] [--copies K]\n", argv[0]);
        return 2;
    }
    const std::size_t bytes = std::size_t(options.mib_per_thread) << 20;
    // Every page is faulted in before the clock starts (PixelBuffer does).
    std::vector<bench::PixelBuffer> sources, destinations;
    for (int t = 0; t < options.threads; ++t) {
        sources.emplace_back(bytes);
        destinations.emplace_back(bytes);
    }
    std::barrier start(options.threads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < options.threads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int k = 0; k < options.copies; ++k)
                std::memcpy(destinations[t].data(), sources[t].data(), bytes);
        });
    start.arrive_and_wait();
    auto begin = std::chrono::steady_clock::now();
    for (std::thread& thread : threads) thread.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    double copied = double(bytes) * options.copies * options.threads;
    std::printf("{\"threads\": %d, \"mib_per_thread\": %d, \"copies\": %d, \"seconds\": %.6f, "
                "\"gb_per_s\": %.3f}\n",
                options.threads, options.mib_per_thread, options.copies, seconds,
                copied / seconds / 1e9);
    return 0;
}
