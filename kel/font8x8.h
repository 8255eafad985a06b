// One fixed 8x8 bitmap font and the routines that write text with it
// straight into an 8-bit host world.
//
// Every character fills an 8x8 cell: glyph pixels take the text colour, the
// rest of the cell is darkened to three quarters and made at least half
// opaque, so text stays legible over any picture. No scaling, no wrapping;
// pixels outside the world are skipped.
#ifndef VARNU_FONT8X8_H
#define VARNU_FONT8X8_H

#include <stdint.h>

#include "pf_interface.h"

enum {
    FONT8X8_GLYPHS = 128,
    FONT8X8_CELL = 8,            // pixels per cell side
    FONT8X8_FALLBACK_GLYPH = 63, // '?' for codes outside 0 to 127
    DRAWF_BUFFER_SIZE = 14096,   // drawf cuts its text at 14095 characters
    VTEXT_SIZE = 12000,          // VText holds at most 11999 characters
    VTEXT_APPEND_LIMIT = 10800   // printText drops appends once the text is longer
};

// 128 glyphs of 8 row bytes, row 0 at the top; bit 7 is the leftmost column.
extern const unsigned char font8x8[FONT8X8_GLYPHS * 8];

// Paints the cell with top-left pixel (x, y) with the glyph of c (taken as
// unsigned; anything above 127 draws the question mark).
void drawChar(PF_LayerDef* world, const PF_Pixel* colour, int x, int y, int c);

// Lays s out from (x, y): line feed and carriage return start a new line
// 8 pixels down at x; every other byte takes one cell.
void draws(PF_LayerDef* world, const PF_Pixel* colour, int x, int y, const char* s);

// Formats by printf rules into a local buffer, then lays the text out as draws.
void drawf(PF_LayerDef* world, const PF_Pixel* colour, int x, int y, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Text accumulated now and drawn later. The record owns no memory; colour
// refers to the caller's colour, which must outlive the drawing.
typedef struct {
    char text[VTEXT_SIZE];
    PF_InData* in_data;  // stored, not used when drawing
    PF_LayerDef* world;
    const PF_Pixel* color;
    int32_t x;
    int32_t y;
} VText;

// Empties the text and stores the drawing values.
void clearText(VText* text, PF_InData* in_data, PF_LayerDef* world, const PF_Pixel* colour,
               int x, int y);
// Appends formatted text, cut so that the record never overruns.
void printText(VText* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Lays the record's text out with its stored world, colour and position.
void drawText(const VText* text);

#endif  // VARNU_FONT8X8_H
