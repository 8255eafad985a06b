#include "bridge/frame_statements.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include "bridge/console.h"
#include "pf_suites.h"
#include "varnu_ae_params.h"
#include "varnu_python_ids.h"

enum {
    // "%f" of the largest double: 309 digits, the point and six decimals.
    kNumberTextSize = 330
};

// One number as the statements write it: "%f" when finite, and Python's
// spelling for NaN and the infinities, which "%f" would write as names
// Python does not know (one such value would stop the whole block).
struct NumberText {
    // The longest finite text is a minus sign, 309 digits, the point and six decimals: 317
    // characters and the terminator, which fits in 330.
    char text[kNumberTextSize];
};

// The result is either a literal or out's own text, so out must live until the result has been
// formatted into a statement. For example, 1.5 gives "1.500000" and negative infinity gives
// "-float('inf')".
static const char* numberText(NumberText* out, double value) {
    if (isnan(value)) return "float('nan')";
    if (isinf(value)) return value > 0 ? "float('inf')" : "-float('inf')";
    snprintf(out->text, sizeof(out->text), "%f", value);
    return out->text;
}

// Each call of buildFrameStatements starts again at the front of this buffer, so text returned
// earlier is overwritten.
static char g_statement_storage[kStatementCapacity];

// Appends the formatted text only if more than reserve bytes stay free after it. With 100 bytes of
// room and a reserve of 40, a 59-character statement goes in and a 60-character one is refused. A
// caller with closing text still to come passes a reserve, then appends that text with a reserve
// of 0.
bool appendStatement(StatementText* statements, size_t reserve, const char* format, ...) {
    // length stays below capacity, so room is at least 1 and the terminator always has a place.
    size_t room = statements->capacity - statements->length;
    va_list arguments;
    va_start(arguments, format);
    int written = vsnprintf(statements->text + statements->length, room, format, arguments);
    va_end(arguments);
    // vsnprintf returns the full length even when it had to cut the text. With no reserve, a
    // length equal to room is refused too, because the terminator would not fit.
    if (written < 0 || (size_t)written + reserve >= room) {
        // vsnprintf may already have written a cut statement here; ending the text at the old
        // length hides it.
        statements->text[statements->length] = '\0';
        return false;
    }
    statements->length += (size_t)written;
    return true;
}

static void reportLeftOut(char* stderr_half, const char* what) {
    writeToTextBuffer(stderr_half,
                      "Error: the frame's statements are too long; %s left out\n", what);
}

// One statement appended whole, or reported and left out.
#define APPEND_WHOLE(what, ...)                                                      \
    do {                                                                             \
        if (!appendStatement(statements, 0, __VA_ARGS__)) reportLeftOut(stderr_half, what); \
    } while (0)

static void appendFloats(StatementText* statements, PF_ParamDef** params, char* stderr_half) {
    NumberText texts[kFloatCount];
    const char* f[kFloatCount];
    for (int i = 0; i < kFloatCount; ++i) {
        f[i] = numberText(&texts[i], getParamFloat(params, kIdFloat0 + i));
    }
    APPEND_WHOLE("floats", "_vrpy_context.floats = (%s,%s,%s,%s,%s,%s,%s,%s)\n", f[0], f[1],
                 f[2], f[3], f[4], f[5], f[6], f[7]);
}

static void appendPoints(StatementText* statements, PF_ParamDef** params,
                         const FrameValues* values, char* stderr_half) {
    NumberText texts[2 * kPointCount];
    const char* p[2 * kPointCount];
    for (int i = 0; i < kPointCount; ++i) {
        p[2 * i] = numberText(&texts[2 * i], getParamPointX(params, kIdPoint0 + i) / values->dsx);
        p[2 * i + 1] =
            numberText(&texts[2 * i + 1], getParamPointY(params, kIdPoint0 + i) / values->dsy);
    }
    APPEND_WHOLE("points",
                 "_vrpy_context.points = (vrpy_point(%s,%s),vrpy_point(%s,%s),"
                 "vrpy_point(%s,%s),vrpy_point(%s,%s))\n",
                 p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

static void appendColors(StatementText* statements, PF_ParamDef** params, char* stderr_half) {
    double c[3 * kColorCount];
    for (int i = 0; i < kColorCount; ++i) {
        uint32_t colour = getParamColor(params, kIdColor0 + i);  // alpha in the low byte
        c[3 * i] = ((colour >> 8) & 0xFF) / 255.0;
        c[3 * i + 1] = ((colour >> 16) & 0xFF) / 255.0;
        c[3 * i + 2] = ((colour >> 24) & 0xFF) / 255.0;
    }
    APPEND_WHOLE("colors",
                 "_vrpy_context.colors = (vrpy_color(%f,%f,%f),vrpy_color(%f,%f,%f),"
                 "vrpy_color(%f,%f,%f),vrpy_color(%f,%f,%f))\n",
                 c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]);
}

struct PathSuites {
    const PF_PathDataSuite1* data;
    const PF_PathQuerySuite1* query;
};

// vrpy_path((points...),closed), then ",\n". Vertices that do not fit are
// left out; they keep the tail reserve free, in which the path's own opening
// and closing always fit. False when either did not: the caller then drops
// the whole paths statement, so that no half of a path is left behind.
static bool appendPath(StatementText* statements, const PathSuites* suites, int id,
                       varnu_ae_filter_context* context, const FrameValues* values,
                       PF_InData* in_data, char* stderr_half) {
    int32_t segments = -1;
    PF_PathOutlinePtr outline = nullptr;
    int closed = 0;
    int32_t path_id = context->params_by_id[id]->u.path_d.path_id;
    if (path_id != 0 && suites->data != nullptr && suites->query != nullptr) {
        suites->query->PF_CheckoutPath(in_data->effect_ref, path_id, in_data->current_time,
                                       in_data->time_step, in_data->time_scale, &outline);
    }
    if (outline != nullptr) {
        uint8_t open = 1;
        suites->data->PF_PathIsOpen(in_data->effect_ref, outline, &open);
        closed = open ? 0 : 1;
        suites->data->PF_PathNumSegments(in_data->effect_ref, outline, &segments);
    }
    bool whole = appendStatement(statements, 0, "vrpy_path((");
    int64_t vertex_count = (int64_t)segments + 1;
    int64_t written = 0;
    for (; whole && written < vertex_count; ++written) {
        PF_PathVertex v = {};
        if (suites->data->PF_PathVertexInfo(in_data->effect_ref, outline, (int32_t)written, &v) !=
            PF_Err_NONE) {
            vertex_count = written;  // the host has no such vertex: the path ends here
            break;
        }
        NumberText t[6];
        if (!appendStatement(statements, kStatementTailReserve,
                             "vrpy_path_point(%s,%s,%s,%s,%s,%s),",
                             numberText(&t[0], v.tan_in_x / values->dsx),
                             numberText(&t[1], v.tan_in_y / values->dsy),
                             numberText(&t[2], v.x / values->dsx),
                             numberText(&t[3], v.y / values->dsy),
                             numberText(&t[4], v.tan_out_x / values->dsx),
                             numberText(&t[5], v.tan_out_y / values->dsy))) {
            break;
        }
    }
    if (whole && written < vertex_count) {
        writeToTextBuffer(stderr_half,
                          "Error: path %d has %lld vertices; only the first %lld fit in the "
                          "frame's statements\n",
                          id - kIdPath0, (long long)vertex_count, (long long)written);
    }
    whole = whole && appendStatement(statements, 0, "),%d),\n", closed);
    if (outline != nullptr) {
        suites->query->PF_CheckinPath(in_data->effect_ref, path_id, 0, outline);
    }
    return whole;
}

static void appendPaths(StatementText* statements, varnu_ae_filter_context* context,
                        const FrameValues* values, PF_InData* in_data, PF_OutData* out_data,
                        char* stderr_half) {
    PathSuites suites = {nullptr, nullptr};
    nr_ae_acquire_suite(in_data, out_data, kPFPathDataSuite, kPFPathDataSuiteVersion1,
                        "kPFPathDataSuite", (const void**)&suites.data);
    nr_ae_acquire_suite(in_data, out_data, kPFPathQuerySuite, kPFPathQuerySuiteVersion1,
                        "kPFPathQuerySuite", (const void**)&suites.query);
    size_t start = statements->length;
    bool whole = appendStatement(statements, kStatementTailReserve, "_vrpy_context.paths = (") &&
                 appendPath(statements, &suites, kIdPath0, context, values, in_data, stderr_half) &&
                 appendPath(statements, &suites, kIdPath1, context, values, in_data, stderr_half) &&
                 appendStatement(statements, 0, ")\n");
    if (!whole) {
        statements->length = start;
        statements->text[start] = '\0';
        reportLeftOut(stderr_half, "paths");
    }
    nr_ae_release_suite(in_data, out_data, kPFPathDataSuite, kPFPathDataSuiteVersion1,
                        "kPFPathDataSuite");
    nr_ae_release_suite(in_data, out_data, kPFPathQuerySuite, kPFPathQuerySuiteVersion1,
                        "kPFPathQuerySuite");
}

static void appendLayers(StatementText* statements, char* stderr_half) {
    APPEND_WHOLE("layers",
                 "_vrpy_context.layers = (vrpy_layer(_vrpy_surface0),vrpy_layer(_vrpy_surface1),"
                 "vrpy_layer(_vrpy_surface2),vrpy_layer(_vrpy_surface3),)\n");
    // Main's names are dropped once the layers have been built from them, so that __main__ does
    // not hold the surface wrappers after the context is deleted at the end of the frame.
    for (int n = 0; n < kLayerCount; ++n) APPEND_WHOLE("layers", "del _vrpy_surface%d\n", n);
}

static void appendFrameBlock(StatementText* statements, const FrameValues* values,
                             char* stderr_half) {
    NumberText t[5];
    const char* dsx = numberText(&t[3], values->dsx);
    const char* dsy = numberText(&t[4], values->dsy);
    APPEND_WHOLE("frame block",
                 "_vrpy_context.time = %s\n"
                 "_vrpy_context.frame = %d\n"
                 "_vrpy_context.width = %s\n"
                 "_vrpy_context.height = %s\n"
                 "_vrpy_context.downsample_x = %s\n"
                 "_vrpy_context.downsample_y = %s\n"
                 "_vrpy_context.layer_out_surface = _vrpy_layer_out_surface\n"
                 "del _vrpy_layer_out_surface\n"
                 "_vrpy_context.layer_out_context = cairo.Context(_vrpy_context.layer_out_surface)\n"
                 "_vrpy_context.layer_out_context.scale(%s,%s)\n",
                 numberText(&t[0], values->seconds), values->frame,
                 numberText(&t[1], values->width / values->dsx),
                 numberText(&t[2], values->height / values->dsy), dsx, dsy, dsx, dsy);
}

void writeFrameStatements(StatementText* statements, const FrameValues* values,
                          varnu_ae_filter_context* context, PF_InData* in_data,
                          PF_OutData* out_data, char* stderr_half) {
    statements->length = 0;
    statements->text[0] = '\0';
    PF_ParamDef** params = context->params_by_id;
    APPEND_WHOLE("context", "_vrpy_context = vrpy_object()\n");
    appendFloats(statements, params, stderr_half);
    appendPoints(statements, params, values, stderr_half);
    appendColors(statements, params, stderr_half);
    appendPaths(statements, context, values, in_data, out_data, stderr_half);
    appendLayers(statements, stderr_half);
    appendFrameBlock(statements, values, stderr_half);
}

const char* buildFrameStatements(const FrameValues* values, varnu_ae_filter_context* context,
                                 PF_InData* in_data, PF_OutData* out_data, char* stderr_half) {
    StatementText storage = {g_statement_storage, 0, sizeof(g_statement_storage)};
    writeFrameStatements(&storage, values, context, in_data, out_data, stderr_half);
    return storage.text;
}
