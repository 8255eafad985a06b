// The instance's debug text: collected during a frame, drawn by the
// parameter overlay and emptied at the end of every render.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "varnu_ae_effect_framework.h"
#include "varnu_utils.h"

void nr_ae_dprint(const char* format, ...) {
    varnu_ae_filter_context* context = gSequenceContext;
    if (!context) return;  // no instance's command is running
    va_list args;
    va_start(args, format);
    appendFormattedBounded(context->debug_text, NR_AE_DEBUG_TEXT_SIZE, NR_AE_DEBUG_APPEND_LIMIT,
                           format, args);
    va_end(args);
}
