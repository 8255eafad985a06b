/*
 * Turns the detected cache size into a buffer count, allocates that many page-aligned buffers and
 * hands them out in a ring. coldSet keeps two such rings for the current size, and next() moves a
 * cursor shared by everyone who uses that ring. Neither the cached rings nor the cursor is locked,
 * so callers must stay on one thread.
 */
#include "frame_buffers.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

namespace bench {

std::size_t lastLevelCacheBytes() {
    std::size_t largest = 0;
    for (int index = 0; index < 8; ++index) {
        std::ifstream file("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) +
                           "/size");
        std::string text;
        if (!(file >> text)) break;
        std::size_t value = std::strtoull(text.c_str(), nullptr, 10);
        char unit = text.empty() ? 0 : text.back();
        // The text reads like 32768K: strtoull stops at the K, and the shift makes 33554432 bytes.
        if (unit == 'K') value <<= 10;
        if (unit == 'M') value <<= 20;
        if (value > largest) largest = value;
    }
    return largest ? largest : (32u << 20);
}

void PixelBuffer::Free::operator()(std::uint8_t* p) const { std::free(p); }

PixelBuffer::PixelBuffer(std::size_t bytes) : bytes_(bytes) {
    std::size_t rounded = (bytes + 4095) / 4096 * 4096;
    // aligned_alloc wants a multiple of the alignment, so 5000 bytes become 8192; zero bytes still
    // get one page.
    auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(4096, rounded ? rounded : 4096));
    if (!p) throw std::bad_alloc();
    data_.reset(p);
    std::memset(p, 0x5a, rounded);  // fault every page in before timing
}

RotatingBuffers::RotatingBuffers(std::size_t bytes_each) {
    std::size_t wanted = 4 * lastLevelCacheBytes();
    // Rounds up: 128 MiB wanted in buffers of 3686400 bytes gives 37, not 36.
    std::size_t count = bytes_each ? (wanted + bytes_each - 1) / bytes_each : 2;
    if (count < 2) count = 2;
    buffers_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        buffers_.emplace_back(bytes_each);
    }
}

RotatingBuffers& coldSet(std::size_t bytes_each, int which) {
    static std::size_t cached_bytes = 0;
    static std::unique_ptr<RotatingBuffers> sets[2];
    // A new size frees both sets, so references and pointers taken from them earlier dangle.
    if (cached_bytes != bytes_each) {
        sets[0].reset();
        sets[1].reset();
        cached_bytes = bytes_each;
    }
    auto& set = sets[which & 1];
    if (!set) set = std::make_unique<RotatingBuffers>(bytes_each);
    return *set;
}

std::uint8_t* RotatingBuffers::next() {
    std::uint8_t* p = buffers_[cursor_].data();
    cursor_ = (cursor_ + 1) % buffers_.size();
    return p;
}

void fillPattern(std::uint8_t* data, std::size_t bytes, std::uint32_t seed) {
    std::uint32_t state = seed * 2654435761u + 1;
    std::size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        state = state * 1664525u + 1013904223u;
        std::memcpy(data + i, &state, 4);
    }
    for (; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(state >> (8 * (i & 3)));
}

}  // namespace bench
