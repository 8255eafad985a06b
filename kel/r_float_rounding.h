// Rounding a double to the nearest 32-bit float while keeping it a double,
// for arithmetic that must match float-rounded intermediate results exactly.
#ifndef R_FLOAT_ROUNDING_H
#define R_FLOAT_ROUNDING_H

double r_round_to_float(double value);

#endif  // R_FLOAT_ROUNDING_H
