// The effect framework: the generic shell that an effect is built on.
//
// An effect supplies one constant description with its parameter table and
// its hooks, and hands it to nr_ae_dispatch from its entry. The framework
// reaches the effect only through that description: it answers the host's
// commands from it, keeps the global and instance records in host memory
// handles, registers the parameters with a stable id-to-index map, runs the
// render pass with its diagnostic overlays and greys out controls whose
// switch is off.
//
// Parameters are addressed by id (0 to 119), never by host index. Id 0 is
// the input layer; ids 90 to 99 are the framework's diagnostics group.
#ifndef VARNU_AE_EFFECT_FRAMEWORK_H
#define VARNU_AE_EFFECT_FRAMEWORK_H

#include <stdint.h>

#include "pf_interface.h"
#include "pf_suites.h"

// ---- Constants ----

enum {
    NR_AE_PARAM_ID_COUNT = 120,      // ids 0 to 119; both maps have this many entries
    NR_AE_DIAGNOSTICS_FIRST_ID = 90, // ids 90 to 99 belong to the framework
    NR_AE_DIAGNOSTICS_LAST_ID = 99,
    NR_AE_SECOND_PASS_FIRST_ID = 100, // table rows registered inside the diagnostics group

    NR_AE_DEBUG_TEXT_SIZE = 10000,   // bytes of debug_text, NUL included
    NR_AE_DEBUG_APPEND_LIMIT = 8800, // appends are dropped once the text is longer

    NR_AE_ERR_SUITE = 516,           // a host suite was not available or not given back

    NR_AE_BUILD_NUMBER = 416,        // the program's build number (not the description's build)

    // Bits of ns_ae_description.flags.
    NR_AE_FLAG_FRAME_FILTER = 1 << 0, // the render pass calls hooks.frame_filter
    NR_AE_FLAG_FRAME_SETUP = 1 << 3   // frame set-up calls hooks.frame_setup
};

// The program's build stamp, year.month.day-hour:minute:second.
#define NR_AE_BUILD_STAMP "2011.12.28-15:34:37"

// Ids of the diagnostics group.
enum {
    NR_AE_ID_STAMP_TIME_POINT = 92,
    NR_AE_ID_STAMP_TIME_COLOR = 93,
    NR_AE_ID_STAMP_TIME = 94,
    NR_AE_ID_STAMP_PARAMS_COLOR = 95,
    NR_AE_ID_DEBUG_GROUP_END = 96,
    NR_AE_ID_DEBUG_GROUP = 97,
    NR_AE_ID_STAMP_PARAMS_POINT = 98,
    NR_AE_ID_STAMP_PARAMS = 99
};

// ---- Records ----

// One row of an effect's parameter table. All six numbers are floats
// whatever the kind; a kind that needs an integer takes the whole part.
typedef struct {
    int32_t kind;             // the host's parameter type number
    int32_t id;               // 1 to 89 or 100 to 119, each at most once
    const char* name;         // at most 31 characters; "" for group ends; null ends the table
    const char* extra_text;   // checkbox label or popup choices ("a|b"); else null
    float slider_min;
    float slider_max;
    float valid_min;          // also the default x (percent) of a point
    float valid_max;          // also the default y (percent) of a point, a popup's choice count
    float default_value;
    float display_flags;      // a float slider's value-display flags, as a whole number
} ns_ae_slider;

// The global record (the host's global data): the two-way id/index map.
typedef struct {
    int32_t param_count;                              // host indices in use, index 0 included
    int32_t param_id_by_index[NR_AE_PARAM_ID_COUNT];  // entry 0 is 0
    int32_t param_index_by_id[NR_AE_PARAM_ID_COUNT];  // 0 for an unregistered id
} varnu_ae_filter_context_global;

// The instance record (the host's sequence data), one per applied effect.
typedef struct {
    PF_ParamDef* params_by_id[NR_AE_PARAM_ID_COUNT];  // bound for the command being served
    varnu_ae_filter_context_global* global;           // refreshed at every binding
    char debug_text[NR_AE_DEBUG_TEXT_SIZE];           // NUL-terminated; emptied after every render
    PF_Handle effect_handle;  // the effect's own block (nr_ae_effect_block); null until made
} varnu_ae_filter_context;

// The effect's hooks. A null hook does nothing and answers 0.
typedef struct {
    // At sequence set-up and re-set-up, after the new record is zeroed and
    // its handle stored. The result is ignored.
    PF_Err (*init)(varnu_ae_filter_context* context);
    // At frame set-up when NR_AE_FLAG_FRAME_SETUP is set, after binding. Its
    // result is the command's result.
    PF_Err (*frame_setup)(varnu_ae_filter_context* context, PF_InData* in_data,
                          PF_OutData* out_data);
    // At render when NR_AE_FLAG_FRAME_FILTER is set and the render pass
    // holds its suite. input is the layer held at host index 0, output the
    // command's world.
    PF_Err (*frame_filter)(varnu_ae_filter_context* context, PF_LayerDef* input,
                           PF_LayerDef* output, PF_InData* in_data, PF_OutData* out_data);
    // At the parameter-interface refresh, before the framework's own controls.
    PF_Err (*enable_params)(varnu_ae_filter_context* context, PF_InData* in_data,
                            PF_OutData* out_data);
    // Just before the framework disposes the instance's effect block, at
    // set-down or at re-set-up of the record that made it (never for a copy
    // of a record): the effect lets go of what the block names.
    void (*block_setdown)(void* block);
} ns_ae_hooks;

// The effect description. The table of rows belongs to the description; it
// is reached through a field rather than laid out straight after the
// record, so that the description stays an ordinary C++ object.
typedef struct {
    const char* name;
    const char* description;
    int32_t major_version;
    int32_t minor_version;
    int32_t bug_version;
    int32_t stage;            // 0 to 3
    int32_t build;            // 0 to 511, the build field of the packed version
    uint32_t flags;           // NR_AE_FLAG_* bits
    int32_t out_flags;        // announced at global set-up and the dynamic-flags query
    int32_t out_flags2;
    const ns_ae_slider* params; // the parameter table, ended by a row with a null name
    ns_ae_hooks hooks;
} ns_ae_description;

static_assert(sizeof(varnu_ae_filter_context_global) == 964, "the global record is 964 bytes");
static_assert(sizeof(varnu_ae_filter_context) == 10976, "the instance record is 10976 bytes");

// The instance record of the command being served on this thread, or null.
// Set by the entry at the start of every command and put back when it
// returns; one per thread, so that commands on two threads keep their own.
extern thread_local varnu_ae_filter_context* gSequenceContext;

// ---- Entry and dispatch ----

// What the effect's EntryPointFunc (the plug-in's only export) calls with its
// description: saves gSequenceContext, points it at the call's instance
// record, runs the command and puts the saved value back on every path.
PF_Err nr_ae_dispatch(const ns_ae_description* description, int32_t cmd, PF_InData* in_data,
                      PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output);

// ---- Id map and binding ----

// Records that the parameter with this id was just appended to the host's list.
void ourNewParamId(varnu_ae_filter_context_global* global, int id);
// Binds the instance's parameters for this command (params may be null: the
// bindings then stay as they were) and returns the instance record. Null
// when the call carries no sequence data.
varnu_ae_filter_context* getInstanceContext(PF_InData* in_data, PF_ParamDef** params);
// True when the parameter overlay lists a parameter of this id and kind.
bool showableParam(int id, int kind);

// ---- Commands ----

PF_Err nr_ae_about(const ns_ae_description* description, PF_InData* in_data,
                   PF_OutData* out_data);
PF_Err nr_ae_global_setup(const ns_ae_description* description, PF_InData* in_data,
                          PF_OutData* out_data);
PF_Err nr_ae_global_setdown(const ns_ae_description* description, PF_InData* in_data,
                            PF_OutData* out_data);
PF_Err nr_ae_param_setup(const ns_ae_description* description, PF_InData* in_data,
                         PF_OutData* out_data);
PF_Err nr_ae_sequence_setup(const ns_ae_description* description, PF_InData* in_data,
                            PF_OutData* out_data);
PF_Err nr_ae_sequence_setdown(const ns_ae_description* description, PF_InData* in_data,
                              PF_OutData* out_data);
PF_Err nr_ae_frame_setup_outer(const ns_ae_description* description, PF_InData* in_data,
                               PF_OutData* out_data, PF_ParamDef** params);
// Command 18: out_flags and out_flags2 from the description.
PF_Err nr_ae_query_dynamic_flags(const ns_ae_description* description, PF_InData* in_data,
                                 PF_OutData* out_data);
// Command 14: greys out the controls whose switch is off.
PF_Err nr_ae_update_params_ui(const ns_ae_description* description, PF_InData* in_data,
                              PF_OutData* out_data, PF_ParamDef** params);

// The packed host version of the description's five version fields.
uint32_t nr_ae_packed_version(const ns_ae_description* description);

// ---- Registration ----

// Registers one table row and records its index when the host accepts it.
PF_Err addOneParam(const ns_ae_slider* row, PF_InData* in_data,
                   varnu_ae_filter_context_global* global);

// ---- Render pass and overlays ----

// The render pass.
PF_Err nr_ae_render_described(const ns_ae_description* description, PF_InData* in_data,
                              PF_OutData* out_data, PF_ParamDef** params, PF_LayerDef* output);
// The parameter overlay: the effect's name and flags, its parameters, then
// the instance's debug text.
void drawParameterValues(PF_LayerDef* world, int x, int y, const PF_Pixel* colour,
                         const ns_ae_description* description,
                         const varnu_ae_filter_context* context);
// Appends to the debug text of the instance whose command is running; a
// null format empties it. Dropped once the text is longer than 8800
// characters; cut so that it never holds more than 9999.
void nr_ae_dprint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Parameter interface state ----

// Sends the bound definition of id with bit 0x20 of ui_flags cleared
// (enabled nonzero) or set (enabled 0); the bound definition is not changed.
PF_Err nr_ae_enable_parameter(PF_InData* in_data, PF_OutData* out_data,
                              varnu_ae_filter_context* context, int id, int enabled);
// Sends the caller's definition as the new interface state of id.
PF_Err nr_ae_update_parameter(PF_InData* in_data, PF_OutData* out_data,
                              varnu_ae_filter_context* context, int id, const PF_ParamDef* def);

// ---- Suites ----

// Formats one message into return_msg through the host's ansi.sprintf; a
// text that would not fit is cut (formatted here) rather than overrunning it.
void nr_ae_set_message(PF_InData* in_data, PF_OutData* out_data, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Takes the named suite into *suite (which the caller nulls beforehand).
// 0 on success; on failure sets bit 0x100 of out_flags, formats
// "could not acquire %s" with label (or "(suite)") into return_msg and
// returns 516.
PF_Err nr_ae_acquire_suite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                           int32_t version, const char* label, const void** suite);
// Gives the suite back. 0, or 516 with "could not release %s" when the host
// offers no suite access.
PF_Err nr_ae_release_suite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                           int32_t version, const char* label);

// ---- Handles ----
// Through the host's utils entries when present, else the platform's handles.

// A new handle of size bytes with its block zeroed, or null.
PF_Handle nr_ae_new_handle(PF_InData* in_data, uint64_t size);
void nr_ae_lock_handle(PF_InData* in_data, PF_Handle handle);
void nr_ae_unlock_handle(PF_InData* in_data, PF_Handle handle);
// A null handle is ignored.
void nr_ae_dispose_handle(PF_InData* in_data, PF_Handle handle);

// The instance's effect block, for the frame hook: size bytes, zeroed when
// made, kept for the effect in effect_handle (what it holds is the effect's
// business) and disposed by the framework at the set-down or re-set-up of
// the record that made it, after the effect's block_setdown hook. Made on
// the first call (whose size is the block's) and left locked, like a block
// the render pass locked before the hook; the pass unlocks it. Null when it
// cannot be made.
void* nr_ae_effect_block(PF_InData* in_data, varnu_ae_filter_context* context, uint64_t size);

// The process's list of which record made each effect block
// (nr_ae_block_owners.cpp). Notes that the record of the command being served
// (in_data's sequence data, whose block is record) made block; false when the
// list cannot grow, and the block must not be kept.
bool nr_ae_note_block_owner(PF_InData* in_data, const varnu_ae_filter_context* record,
                            PF_Handle block);
// The effect block that the command's record names, taken off the list, when
// that record made it and it has not been given back; else null (a copy of
// another instance's record, or of one already set down). The caller
// disposes what it is handed.
PF_Handle nr_ae_take_owned_block(PF_InData* in_data);

#endif  // VARNU_AE_EFFECT_FRAMEWORK_H
