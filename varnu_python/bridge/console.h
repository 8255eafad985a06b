// The frame's console: two text halves that collect what Python writes to
// sys.stdout and sys.stderr (and the bridge's own lines) while one frame runs.
#ifndef VARNU_BRIDGE_CONSOLE_H
#define VARNU_BRIDGE_CONSOLE_H

#include "pf_interface.h"

enum {
    kTextBufferSize = 10000,            // every buffer writeToTextBuffer writes
    kConsoleBannerMarkSize = 4,         // after the halves: the banner's length
    kConsoleSize = 2 * kTextBufferSize + kConsoleBannerMarkSize, // stdout half, stderr half, mark
    kTextAppendLimit = 8800             // appends stop once a text is longer
};

// Points at the console buffer of the frame running on this thread; null
// outside frames.
extern thread_local char* opStatics;

// A null format empties buffer; otherwise appends the formatted text while
// the buffer holds at most kTextAppendLimit characters, cut at 9999.
void writeToTextBuffer(char* buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

char* consoleStdOut(char* console);
char* consoleStdErr(char* console);

// Marks the end of the plug-in's banner: what the stdout half holds now is
// the banner, what comes after is the script's. A console never marked (the
// script did not get to run) has a banner of length 0.
void markConsoleBanner(char* console);

#include "varnu_ae_effect_framework.h"

// Draws the halves whose switches are on, at their points, in output pixels.
void drawConsole(varnu_ae_filter_context* context, PF_LayerDef* output, char* console);

// Hands both halves, the banner's length and the script's outcome
// (kVarnuScript...), to the host's console suite when it offers one; a host
// without it is skipped silently, one with an older version gets what that
// version carries.
void publishConsole(PF_InData* in_data, const char* console, int outcome);

#endif  // VARNU_BRIDGE_CONSOLE_H
