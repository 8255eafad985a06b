/*
 * The host interface: the records, commands and callbacks through which a
 * compositing host and an effect plug-in talk. Written for this project;
 * both the plug-in and the stand-in host include it and meet nowhere else.
 *
 * Plain C so that either side may be written in C or C++. Every layout that
 * the plug-in relies on byte for byte is checked at compile time below.
 * Fields marked "host's choice" are laid out as this project chose; the
 * plug-in never reads them.
 */
#ifndef VARNU_PF_INTERFACE_H
#define VARNU_PF_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PF_Err;      /* 0 for success */
typedef int32_t PF_Fixed;    /* 16.16 fixed point */
typedef int32_t PF_ParamIndex;
typedef void* PF_ProgPtr;    /* the effect reference: opaque to the plug-in */
typedef void** PF_Handle;    /* pointer to a master pointer: one dereference reaches the block */

enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516
};

/* Commands (the cmd argument of the entry point). */
typedef enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
    PF_Cmd_COMPLETELY_GENERAL = 17,
    PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
    PF_Cmd_AUDIO_RENDER = 19
} PF_Cmd;

/* out_flags bits. */
enum {
    PF_OutFlag_NON_PARAM_VARY = 1 << 2,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1 << 8,
    PF_OutFlag_I_EXPAND_BUFFER = 1 << 9,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 26
};

/* Parameter types (param_type). */
typedef enum {
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_PATH = 12,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14
} PF_ParamType;

enum {
    PF_ParamFlag_START_COLLAPSED = 1 << 5 /* 32 */
};

enum {
    PF_PUI_DISABLED = 1 << 5 /* 0x20 in ui_flags */
};

enum {
    PF_Quality_LO = 0,
    PF_Quality_HI = 1
};

/* Transfer modes of composite_rect that the stand-in host implements. */
enum {
    PF_Xfer_COPY = 1,
    PF_Xfer_IN_FRONT = 3 /* normal "over" compositing */
};

typedef struct {
    uint8_t alpha, red, green, blue;
} PF_Pixel;

typedef struct {
    float alpha, red, green, blue;
} PF_PixelFloat;

typedef struct {
    int32_t left, top, right, bottom; /* half-open */
} PF_LRect;

typedef struct {
    int32_t num;
    uint32_t den;
} PF_RationalScale;

typedef struct {
    int32_t value;
    uint32_t scale;
} PF_Time;

/* A world: 8-bit pixels, bytes alpha, red, green, blue. */
typedef struct PF_LayerDef {
    PF_Pixel* data;
    int32_t rowbytes;
    int32_t width;
    int32_t height;
    int32_t world_flags;   /* host's choice */
    PF_LRect extent_hint;  /* host's choice */
    void* platform_ref;    /* host's choice: the host's own record of the world */
} PF_LayerDef;

/* ---- Kind-specific parts of a parameter definition (the union u). ----
 * Every kind starts with its value, which is what the plug-in's accessors
 * read at the start of u. */

typedef struct {
    PF_LayerDef ld;          /* the checked-out world; width and rowbytes 0 when no layer */
    int32_t dephault;        /* -1: the layer the effect is applied to */
} PF_LayerParamDef;

typedef struct {
    int32_t value;
    int32_t valid_min, valid_max;
    int32_t slider_min, slider_max;
    int32_t dephault;
} PF_SliderDef;

typedef struct {
    PF_Fixed value;
    PF_Fixed valid_min, valid_max;
    PF_Fixed slider_min, slider_max;
    PF_Fixed dephault;
    int16_t precision;
    int16_t display_flags;
} PF_FixedSliderDef;

typedef struct {
    PF_Fixed value;     /* degrees, 16.16 */
    PF_Fixed dephault;
} PF_AngleDef;

typedef struct {
    int32_t value;
    uint8_t dephault;        /* one-byte boolean */
    uint8_t reserved[3];
    const char* nameptr;     /* the label beside the box */
} PF_CheckBoxDef;

typedef struct {
    PF_Pixel value;
    PF_Pixel dephault;
} PF_ColorDef;

typedef struct {
    PF_Fixed x_value;        /* layer pixels, 16.16 */
    PF_Fixed y_value;
    uint8_t reserved[3];
    uint8_t restrict_bounds;
    PF_Fixed x_dephault;     /* percent of the layer's width, 16.16 */
    PF_Fixed y_dephault;     /* percent of the layer's height, 16.16 */
} PF_PointDef;

typedef struct {
    int32_t value;           /* counted from 1 */
    int16_t num_choices;
    int16_t dephault;
    const char* namesptr;    /* choices separated by "|" */
} PF_PopupDef;

typedef struct {
    double value;
    double phase;
    float valid_min, valid_max;
    float slider_min, slider_max;
    float dephault;
    int16_t precision;
    int16_t display_flags;
    uint32_t fs_flags;
    float curve_tolerance;
} PF_FloatSliderDef;

typedef struct {
    int32_t path_id;         /* 0: no mask chosen */
    int32_t reserved;
    int32_t dephault;
} PF_PathDef;

typedef struct {
    int32_t reserved;
} PF_GroupDef;

#define PF_MAX_NAME_LEN 31
#define PF_PARAMDEF_U_SIZE 120

typedef union {
    PF_LayerParamDef ld;
    PF_SliderDef sd;
    PF_FixedSliderDef fd;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_ColorDef cd;
    PF_PointDef td;
    PF_PopupDef pd;
    PF_FloatSliderDef fs_d;
    PF_PathDef path_d;
    PF_GroupDef gd;
    char reserved[PF_PARAMDEF_U_SIZE]; /* fixes the union's size */
} PF_ParamDefUnion;

/* One parameter definition: 176 bytes, kind-specific part at u. */
typedef struct {
    union {
        int32_t id;              /* the parameter's stable id, given at registration */
        int32_t change_flags;
    } uu;
    int32_t ui_flags;            /* bit 0x20: shown disabled */
    int16_t ui_width;            /* host's choice */
    int16_t ui_height;           /* host's choice */
    int32_t param_type;          /* PF_ParamType */
    char name[PF_MAX_NAME_LEN + 1];
    int32_t flags;
    int32_t reserved;
    PF_ParamDefUnion u;
} PF_ParamDef;

typedef PF_ParamDef** PF_ParamList; /* indexed by host index; 0 is the input layer */

/* Sampling block of subpixel_sample. */
typedef struct {
    PF_Fixed x_radius;
    PF_Fixed y_radius;
    PF_Fixed area;
    int32_t reserved0;
    PF_LayerDef* src;
    int32_t samp_behave;
    int32_t allow_asynch;
    int32_t motion_blur;
    int32_t reserved1;
    void* reserved2[4];
} PF_SampPB;

/* One vertex of a mask path, in layer pixels. Tangents are absolute positions. */
typedef struct {
    double x, y;
    double tan_in_x, tan_in_y;
    double tan_out_x, tan_out_y;
} PF_PathVertex;

typedef struct PF_PathOutline* PF_PathOutlinePtr; /* opaque: the host's mask */

/* ---- Callbacks ---- */

typedef struct {
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, int32_t what_time,
                             int32_t time_step, uint32_t time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def);
} PF_InteractCallbacks;

typedef struct {
    int (*sprintf)(char* buffer, const char* format, ...);
    char* (*strcpy)(char* dest, const char* src);
} PF_ANSICallbacks;

typedef struct {
    PF_Err (*fill)(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_LRect* rect,
                   PF_LayerDef* world);
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_LayerDef* src, PF_LayerDef* dst,
                   PF_LRect* src_rect, PF_LRect* dst_rect);
    PF_Err (*composite_rect)(PF_ProgPtr effect_ref, PF_LRect* src_rect, int32_t src_opacity,
                             PF_LayerDef* source, int32_t dest_x, int32_t dest_y,
                             int32_t field, int32_t xfer_mode, PF_LayerDef* dest);
    PF_Err (*subpixel_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                              const PF_SampPB* params, PF_Pixel* dst_pixel);
    PF_Handle (*host_new_handle)(uint64_t size);
    void* (*host_lock_handle)(PF_Handle handle);
    void (*host_unlock_handle)(PF_Handle handle);
    void (*host_dispose_handle)(PF_Handle handle);
    PF_ANSICallbacks ansi;
} PF_UtilCallbacks;

/* The basic suite: hands out the named suites below. */
typedef struct {
    PF_Err (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    PF_Err (*ReleaseSuite)(const char* name, int32_t version);
} SPBasicSuite;

/* ---- Per-call records ---- */

typedef struct {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    int32_t quality;             /* PF_Quality_LO or PF_Quality_HI */
    int32_t num_params;
    int32_t current_time;        /* in 1/time_scale seconds */
    int32_t time_step;
    int32_t total_time;
    uint32_t time_scale;
    int32_t width, height;       /* the input layer's size at the current downsample */
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    PF_Handle global_data;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    SPBasicSuite* pica_basicP;
} PF_InData;

#define PF_MAX_EFFECT_MSG_LEN 255

typedef struct {
    uint32_t my_version;
    char name[PF_MAX_NAME_LEN + 1];
    PF_Handle global_data;
    int32_t num_params;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    int32_t width, height;
    int32_t out_flags;           /* bit 0x100: show return_msg as an error */
    char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
    int32_t out_flags2;
} PF_OutData;

typedef PF_Err (*PF_EntryPointFunc)(int32_t cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamList params, PF_LayerDef* output, void* extra);

#define PF_ENTRY_POINT_NAME "EntryPointFunc"

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(PF_Pixel) == 4, "PF_Pixel is four bytes");
static_assert(sizeof(PF_ParamDef) == 176, "PF_ParamDef is 176 bytes");
static_assert(offsetof(PF_ParamDef, u) == 56, "kind-specific part follows the 56-byte head");
static_assert(sizeof(PF_PathVertex) == 48, "six doubles");
#else
_Static_assert(sizeof(PF_Pixel) == 4, "PF_Pixel is four bytes");
_Static_assert(sizeof(PF_ParamDef) == 176, "PF_ParamDef is 176 bytes");
#endif

#endif /* VARNU_PF_INTERFACE_H */
