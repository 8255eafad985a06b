// The host's unit conversions: downsample factors and 16.16 fixed point.
#ifndef VARNU_HOST_SRC_UNITS_H
#define VARNU_HOST_SRC_UNITS_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pf_interface.h"

namespace varnu::host {

// A downsample factor as a number; a zero denominator counts as 1.
inline double factor(PF_RationalScale r) { return r.den == 0 ? 1.0 : double(r.num) / double(r.den); }

inline bool is_identity(PF_RationalScale f) { return f.den != 0 && uint32_t(f.num) == f.den; }

// Rounded to 16.16, saturating at the ends of its range.
inline PF_Fixed to_fixed(double v) {
    double scaled = std::round(v * 65536.0);
    scaled = std::clamp(scaled, double(INT32_MIN), double(INT32_MAX));
    return static_cast<PF_Fixed>(scaled);
}

}  // namespace varnu::host

#endif
