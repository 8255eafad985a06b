// Helpers shared by the framework's own sources; not part of its interface.
#ifndef VARNU_NR_AE_INTERNAL_H
#define VARNU_NR_AE_INTERNAL_H

#include <stdint.h>

#include "pf_interface.h"

// Formats one line into return_msg through the host's ansi.sprintf with the
// single text argument; a text that would not fit is cut instead (formatted
// locally) so that return_msg is never overrun.
void nr_ae_set_message(PF_InData* in_data, PF_OutData* out_data, const char* format,
                       const char* text);

// A double truncated toward zero to int, held to int's range; NaN gives 0.
int nr_ae_trunc_to_int(double v);

#endif  // VARNU_NR_AE_INTERNAL_H
