// The instance's debug text: collected during a frame, drawn by the
// parameter overlay and emptied at the end of every render.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "varnu_ae_effect_framework.h"

void nr_ae_dprint(const char* format, ...) {
    varnu_ae_filter_context* context = gSequenceContext;
    if (!context) return;  // no instance's command is running
    char* text = context->debug_text;
    if (!format) {
        text[0] = '\0';
        return;
    }
    size_t length = strnlen(text, NR_AE_DEBUG_TEXT_SIZE - 1);
    if (length > NR_AE_DEBUG_APPEND_LIMIT) return;
    va_list args;
    va_start(args, format);
    int written = vsnprintf(text + length, NR_AE_DEBUG_TEXT_SIZE - length, format, args);
    va_end(args);
    if (written < 0) text[length] = '\0';
}
