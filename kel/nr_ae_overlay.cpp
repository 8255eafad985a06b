// The parameter overlay: a header line, one line per listed parameter with
// its current value, names right-aligned on the "[", then the debug text.
#include <stdio.h>
#include <string.h>

#include "font8x8.h"
#include "varnu_ae_effect_framework.h"

// Makes two passes over the host indices: the first finds the longest listed name, the second
// writes one line per listed parameter, with y moving down 8 pixels after each. Both go through
// listedAt, so what is measured is what is drawn. The values come from params_by_id, which
// getInstanceContext has to bind for the current call beforehand.
enum { kValueTextSize = 400 };  // room for "%8.3f" of any double

static size_t nameLength(const PF_ParamDef* def) { return strnlen(def->name, PF_MAX_NAME_LEN + 1); }

static void formatValue(const PF_ParamDef* def, char* text, size_t size) {
    switch (def->param_type) {
    case PF_Param_LAYER: snprintf(text, size, "(layer)"); break;
    // Checkbox and popup values are read through the slider member, which relies on value having
    // the same place and width in all three union members.
    case PF_Param_SLIDER:
    case PF_Param_CHECKBOX:
    case PF_Param_POPUP: snprintf(text, size, "%d", (int)def->u.sd.value); break;
    // Both are read as 16.16 fixed point: a stored 98304 divided by 65536 prints as 1.500, padded
    // to eight characters.
    case PF_Param_FIX_SLIDER:
    case PF_Param_ANGLE: snprintf(text, size, "%8.3f", def->u.fd.value / 65536.0); break;
    case PF_Param_COLOR:
        snprintf(text, size, "%02x %02x %02x", def->u.cd.value.red, def->u.cd.value.green,
                 def->u.cd.value.blue);
        break;
    case PF_Param_POINT:
        snprintf(text, size, "%5.1f,%5.1f", (double)((float)def->u.td.x_value / 65536.0f),
                 (double)((float)def->u.td.y_value / 65536.0f));
        break;
    case PF_Param_FLOAT_SLIDER: snprintf(text, size, "%8.3f", def->u.fs_d.value); break;
    case PF_Param_PATH: snprintf(text, size, "(path)"); break;
    default: snprintf(text, size, "-- ? --"); break;
    }
}

// The definition listed at host index, or null when that index is not listed.
static const PF_ParamDef* listedAt(const varnu_ae_filter_context* context, int index) {
    int id = context->global->param_id_by_index[index];
    if (id < 0 || id >= NR_AE_PARAM_ID_COUNT) return nullptr;
    const PF_ParamDef* def = context->params_by_id[id];
    if (!def || !showableParam(id, def->param_type)) return nullptr;
    return def;
}

// The cap keeps the loops inside the id map even if param_count is larger than the map.
static int listedCount(const varnu_ae_filter_context* context) {
    int count = context->global->param_count;
    return count > NR_AE_PARAM_ID_COUNT ? NR_AE_PARAM_ID_COUNT : count;
}

// Draws the debug text from (x, y): line feeds start a new line, other
// control bytes and bytes of 128 or more take no cell.
static void drawDebugText(PF_LayerDef* world, int x, int y, const PF_Pixel* colour,
                          const char* text) {
    int column = x;
    // The index bound ends the walk even when the buffer holds no NUL.
    for (int i = 0; i < NR_AE_DEBUG_TEXT_SIZE && text[i]; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\n') {
            y += FONT8X8_CELL;
            column = x;
        } else if (c >= 32 && c < 128) {
            drawChar(world, colour, column, y, c);
            column += FONT8X8_CELL;
        }
    }
}

void drawParameterValues(PF_LayerDef* world, int x, int y, const PF_Pixel* colour,
                         const ns_ae_description* d, const varnu_ae_filter_context* context) {
    if (!context || !context->global) return;
    const int count = listedCount(context);

    size_t longest = 0;
    for (int index = 1; index < count; ++index)
        if (const PF_ParamDef* def = listedAt(context, index))
            if (nameLength(def) > longest) longest = nameLength(def);

    drawf(world, colour, x, y, "%s 0x%08x 0x%08x", d->name, (unsigned)d->out_flags,
          (unsigned)d->out_flags2);
    y += FONT8X8_CELL;

    char value[kValueTextSize];
    for (int index = 1; index < count; ++index) {
        const PF_ParamDef* def = listedAt(context, index);
        if (!def) continue;
        formatValue(def, value, sizeof value);
        int length = (int)nameLength(def);
        int indent = FONT8X8_CELL * ((int)longest - length);
        drawf(world, colour, x + indent, y, "%.*s[%2d]: %s", length, def->name,
              context->global->param_id_by_index[index], value);
        y += FONT8X8_CELL;
    }

    drawDebugText(world, x, y, colour, context->debug_text);
}
