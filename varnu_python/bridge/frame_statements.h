// The Python statements that build a frame's context object, _vrpy_context,
// from the parameter values. Numbers are written with "%f" (six decimals);
// points, paths and sizes are in full-resolution units. The script's path
// is no statement: it is set on the context as a value (script_paths.h).
#ifndef VARNU_BRIDGE_FRAME_STATEMENTS_H
#define VARNU_BRIDGE_FRAME_STATEMENTS_H

#include <stddef.h>
#include <stdint.h>

#include "pf_interface.h"
#include "varnu_ae_effect_framework.h"

enum {
    // Room for masks of well over ten thousand vertices in all.
    kStatementCapacity = 4 * 1024 * 1024,
    // Kept free while vertices are added, for the statements that follow.
    kStatementTailReserve = 16 * 1024
};

struct FrameValues {
    double dsx, dsy;          // downsample factors; x includes the pixel aspect ratio
    double seconds;
    int32_t frame;
    int32_t width, height;    // the output's size in pixels
};

struct StatementText {
    char* text;
    size_t length;
    size_t capacity;
};

// Appends the formatted text whole, keeping reserve bytes free behind it,
// or appends nothing and returns false.
bool appendStatement(StatementText* statements, size_t reserve, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The whole statement block of one frame into statements, bounded by their
// capacity (at least kStatementTailReserve bytes), text always ending at a
// whole statement. Whatever did not fit is named in the stderr half.
void writeFrameStatements(StatementText* statements, const FrameValues* values,
                          varnu_ae_filter_context* context, PF_InData* in_data,
                          PF_OutData* out_data, char* stderr_half);

// writeFrameStatements into kStatementCapacity bytes. The text lives in
// process-wide storage until the next call; callers hold the interpreter
// lock, which keeps frames from sharing it.
const char* buildFrameStatements(const FrameValues* values, varnu_ae_filter_context* context,
                                 PF_InData* in_data, PF_OutData* out_data, char* stderr_half);

#endif  // VARNU_BRIDGE_FRAME_STATEMENTS_H
