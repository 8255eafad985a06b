// What every frame pays to keep and put back the host process's working
// directory, mask and descriptors 0 to 2 (varnu_python/bridge/process_state):
// a frame that changes nothing, and one whose script closed descriptor 2.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bridge/process_state.h"

namespace bench {
namespace {

void BM_ProcessStateUnchanged(benchmark::State& state) {
    for (auto _ : state) {
        ProcessState kept;
        keepProcessState(&kept);
        restoreProcessState(&kept);
    }
}
BENCHMARK(BM_ProcessStateUnchanged);

void BM_ProcessStateStreamClosed(benchmark::State& state) {
    for (auto _ : state) {
        ProcessState kept;
        keepProcessState(&kept);
        close(2);
        restoreProcessState(&kept);
    }
}
BENCHMARK(BM_ProcessStateStreamClosed);

}  // namespace
}  // namespace bench
