// Samples of two things measured in turn inside one benchmark loop, so that
// both see the same machine: the same load from other processes, the same
// state of the caches. A shared machine moves a figure by tens of percent
// between runs; neighbours in one loop move together.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// Milliseconds on the steady clock since `start`.
inline double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// One side's figures, one per iteration.
class Samples {
public:
    void add(double value) { values_.push_back(value); }
    std::size_t size() const { return values_.size(); }
    const std::vector<double>& values() const { return values_; }

    double median() const {
        if (values_.empty()) return 0.0;
        std::vector<double> sorted = values_;
        std::sort(sorted.begin(), sorted.end());
        std::size_t middle = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
    double min() const {
        return values_.empty() ? 0.0 : *std::min_element(values_.begin(), values_.end());
    }
    double max() const {
        return values_.empty() ? 0.0 : *std::max_element(values_.begin(), values_.end());
    }

    // Counters name_median, name_min and name_max, as they are.
    void publish(benchmark::State& state, const std::string& name) const {
        state.counters[name + "_median"] = median();
        state.counters[name + "_min"] = min();
        state.counters[name + "_max"] = max();
    }

private:
    std::vector<double> values_;
};

// The figures of two interleaved sides, pair by pair: a[i] / b[i] or a[i] - b[i].
inline Samples pairwise(const Samples& a, const Samples& b, bool difference) {
    Samples out;
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        double x = a.values()[i], y = b.values()[i];
        if (difference)
            out.add(x - y);
        else if (y > 0)
            out.add(x / y);
    }
    return out;
}

}  // namespace bench
