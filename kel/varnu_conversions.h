// Saturating conversions from floating point: a C cast of a value outside
// the target's range (or of NaN) is undefined, so every conversion of a
// number a host or a script could make arbitrary goes through these.
#ifndef VARNU_CONVERSIONS_H
#define VARNU_CONVERSIONS_H

#include <stdint.h>

// Truncated toward zero, held to int32's range; NaN gives 0.
static inline int32_t truncToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return (int32_t)v;
}

static inline int32_t clampToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

// Truncated toward zero, held to 0 to 255; NaN gives 0.
static inline uint8_t truncToByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (uint8_t)v;
}

#endif  // VARNU_CONVERSIONS_H
