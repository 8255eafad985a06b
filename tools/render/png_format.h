// What the PNG reader and writer both follow of the format: the signature,
// the colour types this project reads fast and writes, and Paeth's predictor.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace varnu::render {

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
inline constexpr int kPngColourRgb = 2, kPngColourRgba = 6;

// The byte among left, up and up-left nearest to left + up - up-left, ties
// going left, then up.
inline uint8_t paeth_predictor(int left, int up, int up_left) {
    int to_left = std::abs(up - up_left), to_up = std::abs(left - up_left),
        to_up_left = std::abs(left + up - 2 * up_left);
    if (to_left <= to_up && to_left <= to_up_left) return uint8_t(left);
    return uint8_t(to_up <= to_up_left ? up : up_left);
}

}  // namespace varnu::render
