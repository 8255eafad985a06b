#include "r_float_rounding.h"

// Out of line on purpose: g++ 12 at -O2 vectorizes pairs of double-to-float-
// to-double round trips in loops and drops the rounding. A call it cannot
// see into keeps the rounding.
[[gnu::noinline]] double r_round_to_float(double value) {
    return static_cast<float>(value);
}
