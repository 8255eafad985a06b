// Pixel buffers for the benchmarks: frame sizes, and sets of buffers that
// rotate through more memory than the last-level cache holds, so that a
// "cold" pass really comes from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace bench {

struct FrameSize {
    int width;
    int height;
};

// The frame sizes every pixel benchmark runs at.
inline constexpr FrameSize kFrameSizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};

// Bytes of the last-level cache, read from sysfs; 32 MiB when unknown.
std::size_t lastLevelCacheBytes();

// One page-aligned, pre-faulted buffer of `bytes` bytes.
class PixelBuffer {
public:
    explicit PixelBuffer(std::size_t bytes);
    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return bytes_; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t bytes_;
};

// Enough buffers of `bytes_each` to span at least four times the last-level
// cache (and never fewer than two), used in turn.
class RotatingBuffers {
public:
    explicit RotatingBuffers(std::size_t bytes_each);
    std::uint8_t* next();
    std::size_t count() const { return buffers_.size(); }

private:
    std::vector<PixelBuffer> buffers_;
    std::size_t cursor_ = 0;
};

// The two rotating sets (sources and destinations) of one buffer size,
// kept between benchmark runs because making them costs far more than a
// run. Asking for another size drops the previous sets.
RotatingBuffers& coldSet(std::size_t bytes_each, int which);

// Fills a buffer with a fixed pseudo-random pattern.
void fillPattern(std::uint8_t* data, std::size_t bytes, std::uint32_t seed);

}  // namespace bench
