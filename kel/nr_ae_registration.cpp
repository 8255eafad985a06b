// Parameter registration: the effect's table rows, then the framework's
// diagnostics group (which also holds table rows with ids of 100 or more),
// then the group end.
#include <string.h>

#include "varnu_ae_effect_framework.h"
#include "varnu_conversions.h"
#include "varnu_utils.h"

// Turns table rows and built-in entries into host definitions and records each accepted one in the
// global record's id map. The map's next index must equal the index the host gives the new
// parameter, so an id is recorded only after add_param succeeds, and entries are added strictly in
// sequence. nr_ae_param_setup drives this: ordinary rows, the diagnostics group, rows with high
// ids inside that group, then the group end. A refused table row is skipped, while a refused
// framework entry ends the setup with its error.
enum {
    kMaxNameLength = PF_MAX_NAME_LEN,
    // Seven rows of kDiagnostics plus the group end; a new row there needs this number raised too,
    // or the end might find the map full.
    kFrameworkEntries = 8,  // the diagnostics group with its end
    // Table rows are refused once they would crowd out the framework's entries.
    kFirstPassLimit = NR_AE_PARAM_ID_COUNT - kFrameworkEntries,
    // Leaves the last index free for the group end, which is added after the second pass.
    kSecondPassLimit = NR_AE_PARAM_ID_COUNT - 1
};

// The float truncated toward zero, held to 32 bits; NaN gives 0.
static int32_t whole(float x) { return truncToInt32(x); }

// The 16.16 form of x, truncated toward zero.
static PF_Fixed fixed(float x) { return truncToInt32((double)x * 65536.0); }

// The fraction is dropped before scaling, so 12.7 gives 12 * 65536 = 786432. The product is formed
// in 64 bits because a value such as 40000 * 65536 exceeds the signed 32-bit range; it is then
// held to INT32_MAX.
static PF_Fixed wholeAsFixed(float x) { return clampToInt32((int64_t)whole(x) * 65536); }

// The copy has no bound of its own: name must fit dest, which registrable checks for table rows
// beforehand.
static void copyName(PF_InData* in_data, char* dest, const char* name) {
    in_data->utils->ansi.strcpy(dest, name);
}

static void fillSlider(PF_ParamDef* def, const ns_ae_slider* row) {
    def->param_type = PF_Param_SLIDER;
    def->u.sd.valid_min = def->u.sd.slider_min = whole(row->valid_min);
    def->u.sd.valid_max = def->u.sd.slider_max = whole(row->valid_max);
    def->u.sd.value = def->u.sd.dephault = whole(row->default_value);
}

static void fillFixedSlider(PF_ParamDef* def, const ns_ae_slider* row) {
    def->param_type = PF_Param_FIX_SLIDER;
    def->u.fd.valid_min = def->u.fd.slider_min = fixed(row->valid_min);
    def->u.fd.valid_max = def->u.fd.slider_max = fixed(row->valid_max);
    def->u.fd.value = def->u.fd.dephault = fixed(row->default_value);
    def->u.fd.precision = 2;
    def->u.fd.display_flags = 0;
}

// Red sits in the lowest byte: 0x00F0FF gives red 255, green 240, blue 0, with alpha fixed at 255.
// A table row's default passes through float, which holds every whole number up to 16777216
// exactly, so no 24-bit colour is altered.
static void fillColour(PF_ParamDef* def, int32_t c) {
    def->param_type = PF_Param_COLOR;
    PF_Pixel pixel = {255, (uint8_t)(c & 255), (uint8_t)((c >> 8) & 255),
                      (uint8_t)((c >> 16) & 255)};
    def->u.cd.value = def->u.cd.dephault = pixel;
}

static void fillPoint(PF_ParamDef* def, PF_Fixed x, PF_Fixed y) {
    def->param_type = PF_Param_POINT;
    def->u.td.x_value = def->u.td.x_dephault = x;
    def->u.td.y_value = def->u.td.y_dephault = y;
}

// Stores the label pointer without copying the text, so the text must still exist when the
// definition reaches add_param.
static void fillCheckbox(PF_ParamDef* def, int32_t value, const char* label) {
    def->param_type = PF_Param_CHECKBOX;
    def->u.bd.value = value;
    def->u.bd.dephault = (uint8_t)(value & 0xFF);
    def->u.bd.nameptr = label;
}

static void fillFloatSlider(PF_ParamDef* def, const ns_ae_slider* row) {
    def->param_type = PF_Param_FLOAT_SLIDER;
    PF_FloatSliderDef* fs = &def->u.fs_d;
    fs->value = (double)row->default_value;
    fs->dephault = row->default_value;
    fs->valid_min = row->valid_min;
    fs->valid_max = row->valid_max;
    fs->slider_min = row->slider_min;
    fs->slider_max = row->slider_max;
    fs->precision = 3;
    fs->display_flags = (int16_t)whole(row->display_flags);
    fs->curve_tolerance = 0.05f;
    fs->phase = 0.0;
    fs->fs_flags = 0;
}

PF_Err addOneParam(const ns_ae_slider* row, PF_InData* in_data,
                   varnu_ae_filter_context_global* global) {
    PF_ParamDef def;
    // The fill routines set only their own fields; the rest must reach the host as zero, not as
    // stack contents.
    clearMem(&def, sizeof def);
    def.flags = PF_ParamFlag_START_COLLAPSED;

    switch (row->kind) {
    case PF_Param_LAYER:
        def.param_type = PF_Param_LAYER;
        def.u.ld.dephault = whole(row->default_value);
        break;
    case PF_Param_FIX_SLIDER: fillFixedSlider(&def, row); break;
    case PF_Param_ANGLE:
        def.param_type = PF_Param_ANGLE;
        def.u.ad.value = def.u.ad.dephault = fixed(row->default_value);
        break;
    case PF_Param_CHECKBOX: fillCheckbox(&def, whole(row->default_value), row->extra_text); break;
    case PF_Param_COLOR: fillColour(&def, whole(row->default_value)); break;
    case PF_Param_POINT:
        // A point row keeps its default x in valid_min and its default y in valid_max;
        // default_value is ignored.
        fillPoint(&def, wholeAsFixed(row->valid_min), wholeAsFixed(row->valid_max));
        break;
    case PF_Param_POPUP:
        def.param_type = PF_Param_POPUP;
        def.u.pd.value = whole(row->default_value);
        def.u.pd.dephault = (int16_t)whole(row->default_value);
        // For a popup, valid_max carries the number of choices rather than a range limit.
        def.u.pd.num_choices = (int16_t)whole(row->valid_max);
        def.u.pd.namesptr = row->extra_text;
        break;
    case PF_Param_FLOAT_SLIDER: fillFloatSlider(&def, row); break;
    case PF_Param_PATH: def.param_type = PF_Param_PATH; break;
    case PF_Param_GROUP_START: def.param_type = PF_Param_GROUP_START; break;
    case PF_Param_GROUP_END: def.param_type = PF_Param_GROUP_END; break;
    default: fillSlider(&def, row); break;  // unknown kinds, 1 included
    }

    if (row->kind == PF_Param_PATH) {
        // Copied by hand, up to and including the NUL.
        for (int i = 0; i <= kMaxNameLength; ++i)
            if ((def.name[i] = row->name[i]) == '\0') break;
    } else if (row->kind != PF_Param_GROUP_END) {
        copyName(in_data, def.name, row->name);
    }
    def.uu.id = row->id;

    PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err) return err;
    ourNewParamId(global, row->id);
    return PF_Err_NONE;
}

// Rows outside the id scheme, repeated ids and names too long for the host's
// definition are passed over instead of corrupting the map or the name.
static bool registrable(const ns_ae_slider* row, const varnu_ae_filter_context_global* global,
                        int32_t count_limit) {
    if (row->id < 1 || row->id >= NR_AE_PARAM_ID_COUNT) return false;
    if (row->id >= NR_AE_DIAGNOSTICS_FIRST_ID && row->id <= NR_AE_DIAGNOSTICS_LAST_ID)
        return false;
    // Index 0 belongs to the input layer and is not given to a row, so 0 marks an id not yet
    // registered. This depends on the map being cleared and param_count starting at 1.
    if (global->param_index_by_id[row->id] != 0) return false;
    if (strnlen(row->name, kMaxNameLength + 1) > (size_t)kMaxNameLength) return false;
    return global->param_count < count_limit;
}

static void registerTableRows(const ns_ae_description* d, PF_InData* in_data,
                              varnu_ae_filter_context_global* global, bool second_pass) {
    int32_t limit = second_pass ? kSecondPassLimit : kFirstPassLimit;
    for (const ns_ae_slider* row = d->params; row && row->name; ++row) {
        // Each row matches exactly one pass: an id of 100 is skipped in the first and taken in the
        // second.
        if ((row->id >= NR_AE_SECOND_PASS_FIRST_ID) != second_pass) continue;
        if (!registrable(row, global, limit)) continue;
        addOneParam(row, in_data, global);  // a refused row is skipped
    }
}

static PF_Err addFrameworkEntry(PF_InData* in_data, varnu_ae_filter_context_global* global,
                                PF_ParamDef* def, int32_t id) {
    def->uu.id = id;
    PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, def);
    if (err) return err;
    ourNewParamId(global, id);
    return PF_Err_NONE;
}

// The diagnostics group in registration order; points carry their default
// position as whole percentages of the layer's width and height, 16.16,
// which is how the host reads a point's default.
typedef struct {
    int32_t id;
    int32_t param_type;
    const char* name;
    PF_Fixed point_x;
    PF_Fixed point_y;
} DiagnosticsEntry;

static const DiagnosticsEntry kDiagnostics[] = {
    {NR_AE_ID_DEBUG_GROUP, PF_Param_GROUP_START, "debug", 0, 0},
    {NR_AE_ID_STAMP_PARAMS, PF_Param_CHECKBOX, "stamp params", 0, 0},
    {NR_AE_ID_STAMP_PARAMS_COLOR, PF_Param_COLOR, "stamp params color", 0, 0},
    {NR_AE_ID_STAMP_PARAMS_POINT, PF_Param_POINT, "stamp params point", 20 << 16, 30 << 16},
    {NR_AE_ID_STAMP_TIME, PF_Param_CHECKBOX, "stamp time", 0, 0},
    {NR_AE_ID_STAMP_TIME_COLOR, PF_Param_COLOR, "stamp time color", 0, 0},
    {NR_AE_ID_STAMP_TIME_POINT, PF_Param_POINT, "stamp time point", 20 << 16, 20 << 16},
};

static PF_Err registerDiagnostics(PF_InData* in_data, varnu_ae_filter_context_global* global) {
    const PF_Pixel overlay_colour = {255, 255, 240, 255};
    for (const DiagnosticsEntry& entry : kDiagnostics) {
        // Cleared for each entry, so the previous entry's union values do not carry over.
        PF_ParamDef def;
        clearMem(&def, sizeof def);
        def.flags = PF_ParamFlag_START_COLLAPSED;
        def.param_type = entry.param_type;
        switch (entry.param_type) {
        case PF_Param_CHECKBOX: fillCheckbox(&def, 0, ""); break;
        case PF_Param_COLOR: def.u.cd.value = def.u.cd.dephault = overlay_colour; break;
        case PF_Param_POINT: fillPoint(&def, entry.point_x, entry.point_y); break;
        default: break;
        }
        copyName(in_data, def.name, entry.name);
        PF_Err err = addFrameworkEntry(in_data, global, &def, entry.id);
        if (err) return err;
    }
    return PF_Err_NONE;
}

PF_Err nr_ae_param_setup(const ns_ae_description* d, PF_InData* in_data, PF_OutData* out_data) {
    if (!in_data->global_data || !*in_data->global_data) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    varnu_ae_filter_context_global* global =
        (varnu_ae_filter_context_global*)*in_data->global_data;
    // Empties the map, so a repeated setup does not find its own earlier ids as duplicates.
    clearMem(global, sizeof *global);
    global->param_count = 1;  // index 0 is the input layer

    registerTableRows(d, in_data, global, false);
    PF_Err err = registerDiagnostics(in_data, global);
    if (err) return err;
    // Must run before the group end is added, or these rows would land outside the diagnostics
    // group.
    registerTableRows(d, in_data, global, true);

    PF_ParamDef end;
    clearMem(&end, sizeof end);
    end.param_type = PF_Param_GROUP_END;
    err = addFrameworkEntry(in_data, global, &end, NR_AE_ID_DEBUG_GROUP_END);
    if (err) return err;

    // Counts the input layer too: with 5 table rows, 7 diagnostics entries and the group end it is
    // 14.
    out_data->num_params = global->param_count;
    return PF_Err_NONE;
}
