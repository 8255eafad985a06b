/*
 * The named suites that the basic suite hands out, with the names and
 * versions under which a plug-in asks for them. Every entry takes the
 * effect reference first.
 */
#ifndef VARNU_PF_SUITES_H
#define VARNU_PF_SUITES_H

#include "pf_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion2 2

typedef struct {
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                               const PF_ParamDef* def);
} PF_ParamUtilsSuite2;

#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate8SuiteVersion1 1

/* Held by the render pass around the frame hook; no entry is called.
 * The slots are kept so that the suite has a real table to hand out. */
typedef struct {
    void* reserved[4];
} PF_Iterate8Suite1;

#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPStreamSuiteVersion9 9

/* Held during layer checkout; no entry is called. */
typedef struct {
    void* reserved[4];
} AEGP_StreamSuite9;

#define kPFPathQuerySuite "PF Path Query Suite"
#define kPFPathQuerySuiteVersion1 1

typedef struct {
    PF_Err (*PF_CheckoutPath)(PF_ProgPtr effect_ref, int32_t unique_id, int32_t what_time,
                              int32_t time_step, uint32_t time_scale, PF_PathOutlinePtr* path);
    PF_Err (*PF_CheckinPath)(PF_ProgPtr effect_ref, int32_t unique_id, uint8_t changed,
                             PF_PathOutlinePtr path);
} PF_PathQuerySuite1;

#define kPFPathDataSuite "PF Path Data Suite"
#define kPFPathDataSuiteVersion1 1

typedef struct {
    PF_Err (*PF_PathIsOpen)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, uint8_t* open);
    PF_Err (*PF_PathNumSegments)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path,
                                 int32_t* num_segments);
    /* Vertex `which` of the outline; on a closed path index n gives vertex 0 again. */
    PF_Err (*PF_PathVertexInfo)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, int32_t which,
                                PF_PathVertex* vertex);
} PF_PathDataSuite1;

#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion1 1

typedef struct {
    PF_Err (*AEGP_ConvertEffectToCompTime)(PF_ProgPtr effect_ref, int32_t what_time,
                                           uint32_t time_scale, PF_Time* comp_time);
} AEGP_PFInterfaceSuite1;

/* This project's own optional suite: a host that knows the file an
 * instance's script is in (a renderer given a file of any name, an adapter
 * whose parameter names a file) hands the plug-in its path here, instead of
 * the folder and file parameters naming vrpyNN.py in a script folder.
 * script_file gives the path of the instance whose command runs: absolute,
 * NUL-terminated, in the file system's bytes, and valid until that command
 * returns; null or "" when the instance names no file, and the parameters
 * choose the script as before. When it gives a path, the plug-in runs that
 * file each frame, puts its folder first on sys.path (modules beside the
 * script import) and names it in x.script_path and the "executing:" line.
 * Plug-ins skip the suite silently when absent. */
#define kVarnuScriptSuite "Varnu Script Suite"
#define kVarnuScriptSuiteVersion1 1

typedef struct {
    const char* (*script_file)(PF_ProgPtr effect_ref);
} VarnuScriptSuite1;

/* This project's own optional suite: a host that offers it receives the
 * script console text of every frame. Plug-ins skip it silently when absent. */
#define kVarnuConsoleSuite "Varnu Console Suite"
#define kVarnuConsoleSuiteVersion1 1

typedef struct {
    void (*console_text)(PF_ProgPtr effect_ref, const char* stdout_text, const char* stderr_text);
} VarnuConsoleSuite1;

/* Version 2 adds how the frame's script fared, which the console text cannot
 * always tell: a script may print a traceback it caught, or fill its stderr
 * half before it raises. Plug-ins fall back to version 1. */
#define kVarnuConsoleSuiteVersion2 2

enum {
    kVarnuScriptRan = 0,       /* it ran and returned */
    kVarnuScriptRaised = 1,    /* it, or the frame's statements, raised */
    kVarnuScriptNotOpened = 2, /* the script file could not be opened */
    kVarnuScriptNotRun = 3     /* Python or cairo could not be started */
};

typedef struct {
    void (*console_text)(PF_ProgPtr effect_ref, const char* stdout_text, const char* stderr_text);
    void (*script_outcome)(PF_ProgPtr effect_ref, int32_t outcome);
} VarnuConsoleSuite2;

/* Version 3's console_text also says where the script's own output begins
 * in the stdout half: after the banner the plug-in wrote (welcome, versions,
 * the "executing:" line), banner_length bytes into it. The text alone cannot
 * tell: a script may print a line that reads like the banner's last.
 * Plug-ins fall back to version 2. */
#define kVarnuConsoleSuiteVersion3 3

typedef struct {
    void (*console_text)(PF_ProgPtr effect_ref, const char* stdout_text, const char* stderr_text,
                         uint32_t banner_length);
    void (*script_outcome)(PF_ProgPtr effect_ref, int32_t outcome);
} VarnuConsoleSuite3;

/* This project's own optional suite: where in the composition's timeline
 * the command's frame lies, beyond what PF_InData's times say. A host that
 * renders a frame as several sub-frames (motion blur) says which sub-frame
 * this is, so that a script with state advances it once per frame; and a
 * host that knows the composition gives its frame range and rate, so that
 * a script can time itself to them. timeline fills *out for the instance
 * whose command runs and returns PF_Err_NONE; any other result leaves the
 * plug-in's defaults. subframe runs from 0 to subframes - 1 (0 of 1 without
 * sub-frames). has_range is 0 when the host knows no composition: the
 * frames and rate are then not read. The rate is rate_scale / rate_step
 * frames per second (24000 / 1001 for 23.976). Plug-ins skip the suite
 * silently when absent. */
#define kVarnuTimelineSuite "Varnu Timeline Suite"
#define kVarnuTimelineSuiteVersion1 1

typedef struct {
    int32_t subframe;
    int32_t subframes;
    int32_t has_range;
    int32_t first_frame; /* inclusive */
    int32_t last_frame;  /* inclusive */
    uint32_t rate_scale;
    int32_t rate_step;
} VarnuTimeline;

typedef struct {
    PF_Err (*timeline)(PF_ProgPtr effect_ref, VarnuTimeline* out);
} VarnuTimelineSuite1;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VARNU_PF_SUITES_H */
