// A tiny plug-in for the stand-in host's own tests. It registers one
// parameter of each kind and, on render, exercises the callbacks and suites
// chosen by its "mode" slider, reporting what it saw as text through the
// console suite when the host offers it (else into return_msg).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pf_interface.h"
#include "pf_suites.h"

namespace {

// The tests address parameters by these numbers through their own list in probe_fixture.h, so the
// two have to change together. An id is not an index: kFloat is 1 but sits at index 2.
enum ProbeId {
    kFloat = 1, kMode = 2, kFixed = 3, kAngle = 4, kColor = 5, kPopup = 7,
    kPath = 31, kLayer = 41, kGroupStart = 80, kGroupEnd = 81, kSwitch = 82, kPoint = 83
};

// The value arrives through the "mode" slider, which is registered with a range of 0 to 20, so a
// mode above 20 would need a wider slider. The fixture repeats this list as well.
enum Mode {
    kReportInData = 0, kReportParams = 1, kLayerOver = 2, kFills = 3, kSample = 4, kPaths = 5,
    kCompTime = 6, kHandles = 7, kBadArguments = 8, kLeak = 9, kConsole = 10, kStaleRead = 11,
    kCheckoutAtTimes = 12
};

// One report is built up here per call of the entry point, which empties it first; report appends,
// and deliver or copy_to_message hands it to the host.
char g_report[8192];
// Counts the characters without the terminator, so it stays at or below 8191.
size_t g_report_len = 0;
// The previous frame's input pixels, read by the stale-read mode.
const PF_Pixel* g_stale_input = nullptr;

// Appends printf-style text to the report. What doesn't fit is cut off, and later calls do nothing
// once the buffer is full.
void report(const char* format, ...) {
    if (g_report_len >= sizeof g_report - 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(g_report + g_report_len, sizeof g_report - g_report_len, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it wrote, so the sum is capped. With 8180
    // characters present and 50 more asked for, 11 fit and the length becomes 8191, not 8230. A
    // negative result, an encoding error, leaves the length alone.
    if (n > 0) g_report_len = std::min(sizeof g_report - 1, g_report_len + size_t(n));
}

int index_of(PF_ParamDef** params, int32_t count, int32_t id) {
    // Starts at 1 because index 0 is the input layer, which the host puts there and the probe
    // gives no id. Null entries are skipped, which the partly filled lists of kCheckoutAtTimes
    // rely on.
    for (int32_t i = 1; i < count; ++i) {
        if (params[i] != nullptr && params[i]->uu.id == id) return i;
    }
    return -1;
}

// The error code of AcquireSuite is dropped, so a null result is the one sign that the suite isn't
// there. A suite that was obtained is given back through release with the same name and version.
const void* acquire(PF_InData* in, const char* name, int32_t version) {
    const void* suite = nullptr;
    if (in->pica_basicP != nullptr) in->pica_basicP->AcquireSuite(name, version, &suite);
    return suite;
}

void release(PF_InData* in, const char* name, int32_t version) {
    if (in->pica_basicP != nullptr) in->pica_basicP->ReleaseSuite(name, version);
}

// The start of the report, cut to fit return_msg.
void copy_to_message(PF_OutData* out) {
    // Keeps one byte for the terminator, which is written separately because a report cut short
    // has none at position n.
    size_t n = std::min(g_report_len, sizeof out->return_msg - 1);
    std::memcpy(out->return_msg, g_report, n);
    out->return_msg[n] = '\0';
}

// Sends the report through the console suite, or into return_msg.
void deliver(PF_InData* in, PF_OutData* out) {
    auto* console = static_cast<const VarnuConsoleSuite1*>(
        acquire(in, kVarnuConsoleSuite, kVarnuConsoleSuiteVersion1));
    if (console != nullptr) {
        console->console_text(in->effect_ref, g_report, "");
        // Giving the suite back keeps the host's acquired and released counts level, which the
        // leak test compares for another suite.
        release(in, kVarnuConsoleSuite, kVarnuConsoleSuiteVersion1);
    } else {
        copy_to_message(out);
    }
}

// Fills in the fields common to all kinds and registers the parameter; the caller must have set
// the kind's own part of def.u before. A refusal is noted in the report as well as returned.
PF_Err add(PF_InData* in, PF_ParamDef& def, int32_t id, int32_t type, const char* name) {
    def.uu.id = id;
    def.param_type = type;
    if (name != nullptr) in->utils->ansi.strcpy(def.name, name);
    // The index -1 asks the host to append, so the order of the calls in params_setup fixes the
    // indices.
    PF_Err err = in->inter.add_param(in->effect_ref, -1, &def);
    if (err != PF_Err_NONE) report("refused %d err %d;", id, err);
    return err;
}

PF_Err params_setup(PF_InData* in, PF_OutData* out) {
    // Starts at 1 for the input layer, which the host adds by itself. An accepted parameter raises
    // it by one, so it ends at 13 when none of the 12 is refused.
    int32_t count = 1;
    PF_ParamDef d;
    std::memset(&d, 0, sizeof d);
    if (add(in, d, kGroupStart, PF_Param_GROUP_START, "probe") == 0) ++count;

    // d is reused, and the kinds share the union d.u, so without clearing it the next parameter
    // would inherit fields of the one before.
    std::memset(&d, 0, sizeof d);
    d.u.fs_d.valid_min = -10, d.u.fs_d.valid_max = 10, d.u.fs_d.value = 0.25, d.u.fs_d.dephault = 0.25f;
    if (add(in, d, kFloat, PF_Param_FLOAT_SLIDER, "float") == 0) ++count;

    std::memset(&d, 0, sizeof d);
    d.u.sd.valid_min = 0, d.u.sd.valid_max = 20, d.u.sd.value = 0;
    if (add(in, d, kMode, PF_Param_SLIDER, "mode") == 0) ++count;

    std::memset(&d, 0, sizeof d);
    // Limits and value are 16.16 fixed point: 10 << 16 stands for 10, and 0x18000 is 98304 / 65536
    // = 1.5.
    d.u.fd.valid_min = -10 << 16, d.u.fd.valid_max = 10 << 16, d.u.fd.value = 0x18000;
    if (add(in, d, kFixed, PF_Param_FIX_SLIDER, "fixed") == 0) ++count;

    std::memset(&d, 0, sizeof d);
    d.u.ad.value = d.u.ad.dephault = 90 << 16;
    if (add(in, d, kAngle, PF_Param_ANGLE, "angle") == 0) ++count;

    std::memset(&d, 0, sizeof d);
    d.u.cd.value = d.u.cd.dephault = PF_Pixel{255, 255, 240, 255};
    if (add(in, d, kColor, PF_Param_COLOR, "color") == 0) ++count;

    std::memset(&d, 0, sizeof d);
    // The choices are one string split at the bars, and num_choices has to agree with it. Values
    // count from 1, so 2 selects "b".
    d.u.pd.value = 2, d.u.pd.dephault = 2, d.u.pd.num_choices = 3, d.u.pd.namesptr = "a|b|c";
    if (add(in, d, kPopup, PF_Param_POPUP, "popup") == 0) ++count;

    std::memset(&d, 0, sizeof d);
    if (add(in, d, kPath, PF_Param_PATH, "path 0") == 0) ++count;

    std::memset(&d, 0, sizeof d);
    d.u.ld.dephault = -1;
    if (add(in, d, kLayer, PF_Param_LAYER, "layer 0") == 0) ++count;

    std::memset(&d, 0, sizeof d);
    d.u.bd.value = 1, d.u.bd.dephault = 1, d.u.bd.nameptr = "show";
    // Shares its name with the point below, so a lookup by name can't tell them apart; the lookup
    // test expects an error that lists both.
    if (add(in, d, kSwitch, PF_Param_CHECKBOX, "stdout") == 0) ++count;

    std::memset(&d, 0, sizeof d);
    // The defaults are percentages of the layer in 16.16, here 20% across and 30% down, not
    // pixels. The values the probe sees at render time are pixels.
    d.u.td.x_value = d.u.td.x_dephault = 20 << 16;
    d.u.td.y_value = d.u.td.y_dephault = 30 << 16;
    if (add(in, d, kPoint, PF_Param_POINT, "stdout") == 0) ++count;

    std::memset(&d, 0, sizeof d);
    if (add(in, d, kGroupEnd, PF_Param_GROUP_END, nullptr) == 0) ++count;

    out->num_params = count;
    // Registration doesn't pass through deliver, so any refusals are put into return_msg here.
    // With none, the message is left untouched.
    if (g_report_len > 0) copy_to_message(out);
    return PF_Err_NONE;
}

// Writes one line of values under the given label. The tests compare it literally, so format and
// order must stay. Fixed slider, angle and point appear as raw 16.16 integers. The ids looked up
// here have to be present in params, because the pointers are used directly.
void report_values(const char* label, PF_ParamDef** params, int32_t count) {
    auto at = [&](int32_t id) -> const PF_ParamDef* {
        int i = index_of(params, count, id);
        return i < 0 ? nullptr : params[i];
    };
    const PF_ParamDef *f = at(kFloat), *fx = at(kFixed), *an = at(kAngle), *c = at(kColor),
                      *pu = at(kPopup), *pa = at(kPath), *sw = at(kSwitch), *pt = at(kPoint);
    report("%s float=%.6f fixed=%d angle=%d color=%d,%d,%d,%d popup=%d path=%d switch=%d point=%d,%d;",
           label, f->u.fs_d.value, fx->u.fd.value, an->u.ad.value, c->u.cd.value.alpha,
           c->u.cd.value.red, c->u.cd.value.green, c->u.cd.value.blue, pu->u.pd.value,
           pa->u.path_d.path_id, sw->u.bd.value, pt->u.td.x_value, pt->u.td.y_value);
}

// Walks one path through the two path suites: check out by id, ask for its shape and vertices,
// check in. Both suites are needed for the checkout; without them, or if no outline comes back,
// the middle part is skipped.
void render_paths(PF_InData* in, PF_ParamDef** params, int32_t count) {
    auto* data = static_cast<const PF_PathDataSuite1*>(acquire(in, kPFPathDataSuite, 1));
    auto* query = static_cast<const PF_PathQuerySuite1*>(acquire(in, kPFPathQuerySuite, 1));
    int32_t path_id = params[index_of(params, count, kPath)]->u.path_d.path_id;
    PF_PathOutlinePtr outline = nullptr;
    if (data && query) {
        PF_Err err = query->PF_CheckoutPath(in->effect_ref, path_id, in->current_time, in->time_step,
                                            in->time_scale, &outline);
        report("checkout=%d;", err);
    }
    if (outline != nullptr) {
        // 2 is neither open nor closed, and -1 is no segment count, so a call that wrote nothing
        // shows in the report. With -1 the vertex loop below doesn't run at all.
        uint8_t open = 2;
        int32_t segments = -1;
        data->PF_PathIsOpen(in->effect_ref, outline, &open);
        data->PF_PathNumSegments(in->effect_ref, outline, &segments);
        report("open=%d segments=%d;", open, segments);
        // The bound is inclusive: N segments are reported with vertices 0 to N, so 3 segments give
        // v0 to v3.
        for (int32_t m = 0; m <= segments; ++m) {
            PF_PathVertex v;
            // Cleared for each vertex so that a failed call prints zeros beside its error, not the
            // vertex before.
            std::memset(&v, 0, sizeof v);
            PF_Err err = data->PF_PathVertexInfo(in->effect_ref, outline, m, &v);
            report("v%d=%d:%g,%g,%g,%g,%g,%g;", m, err, v.x, v.y, v.tan_in_x, v.tan_in_y, v.tan_out_x,
                   v.tan_out_y);
        }
        PF_PathVertex v;
        // Asks one index beyond the last vertex and then below the first; just the error codes are
        // reported.
        report("past=%d;", data->PF_PathVertexInfo(in->effect_ref, outline, segments + 1, &v));
        report("negative=%d;", data->PF_PathVertexInfo(in->effect_ref, outline, -1, &v));
        report("checkin=%d;", query->PF_CheckinPath(in->effect_ref, path_id, 0, outline));
    }
    // The suites are released one by one, since either may have been obtained without the other.
    if (data) release(in, kPFPathDataSuite, 1);
    if (query) release(in, kPFPathQuerySuite, 1);
}

void render_handles(PF_InData* in) {
    PF_UtilCallbacks* u = in->utils;
    PF_Handle h = u->host_new_handle(64);
    if (h == nullptr) {
        report("new=null;");
        return;
    }
    auto* bytes = static_cast<unsigned char*>(*h);
    int nonzero = 0;
    for (int i = 0; i < 64; ++i) nonzero += bytes[i] != 0;
    void* locked = u->host_lock_handle(h);
    report("nonzero=%d same=%d;", nonzero, locked == *h);
    u->host_unlock_handle(h);
    u->host_dispose_handle(h);
}

void render_bad_arguments(PF_InData* in, PF_LayerDef* output) {
    PF_UtilCallbacks* u = in->utils;
    PF_Pixel red{255, 255, 0, 0};
    PF_LRect outside{-100, -100, -50, -50};
    // A copy of the description is broken, so the real output stays usable for the other calls.
    PF_LayerDef broken = *output;
    broken.data = nullptr;
    PF_SampPB none;
    std::memset(&none, 0, sizeof none);
    PF_Pixel sampled{};
    // Starts out non-null so that "null=1" can come about just by the host clearing it when the
    // suite is unknown.
    const void* suite = &sampled;
    PF_ParamDef def;
    // The calls are arguments of one report, and C++ leaves their order open. That does no harm
    // because none of them uses what another returns.
    report("fill_null=%d fill_outside=%d fill_broken=%d copy_null=%d sample_null=%d;",
           u->fill(in->effect_ref, &red, nullptr, nullptr), u->fill(in->effect_ref, &red, &outside, output),
           u->fill(in->effect_ref, &red, nullptr, &broken), u->copy(in->effect_ref, nullptr, output, nullptr, nullptr),
           u->subpixel_sample(in->effect_ref, 0, 0, &none, &sampled));
    // Kept apart from the report that follows, because suite must have been written before it is
    // compared there.
    PF_Err unknown = in->pica_basicP->AcquireSuite("No Such Suite", 1, &suite);
    report("unknown_suite=%d null=%d;", unknown, suite == nullptr);
    report("checkout_999=%d;", in->inter.checkout_param(in->effect_ref, 999, 0, 1, 30, &def));
    report("composite_mode=%d;", u->composite_rect(in->effect_ref, nullptr, 255, output, 0, 0, 0, 99, output));
}

// Runs the callbacks chosen by the mode slider. The modes leave their findings in the report,
// which is delivered once after the switch; kConsole returns early instead. Errors from the
// callbacks go into the text, so the render itself returns PF_Err_NONE.
PF_Err render(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output) {
    int32_t count = in->num_params;
    int32_t mode = params[index_of(params, count, kMode)]->u.sd.value;
    PF_LayerDef* input = &params[0]->u.ld.ld;
    PF_UtilCallbacks* u = in->utils;
    switch (mode) {
        case kReportInData:
            u->copy(in->effect_ref, input, output, nullptr, nullptr);
            report("time=%d step=%d scale=%u ds=%d/%u,%d/%u par=%d/%u quality=%d in=%dx%d output=%dx%d rb=%d;",
                   in->current_time, in->time_step, in->time_scale, in->downsample_x.num, in->downsample_x.den,
                   in->downsample_y.num, in->downsample_y.den, in->pixel_aspect_ratio.num,
                   in->pixel_aspect_ratio.den, in->quality, input->width, input->height, output->width,
                   output->height, output->rowbytes);
            break;
        case kReportParams:
            report_values("params", params, count);
            break;
        case kCheckoutAtTimes: {
            // The same parameters checked out at the frame's time and one step later.
            PF_ParamDef now[16], later[16];
            // Slot 0 is the input layer as passed in, which isn't checked out. The remaining slots
            // start as null and are filled below, at most up to index 15; the probe's 13
            // parameters fit.
            PF_ParamDef* now_list[16] = {params[0]};
            PF_ParamDef* later_list[16] = {params[0]};
            for (int32_t i = 1; i < count && i < 16; ++i) {
                // With current_time and time_step both 15 and a scale of 60, the two checkouts ask
                // for 0.25 s and 0.5 s.
                in->inter.checkout_param(in->effect_ref, i, in->current_time, in->time_step, in->time_scale, &now[i]);
                in->inter.checkout_param(in->effect_ref, i, in->current_time + in->time_step, in->time_step,
                                         in->time_scale, &later[i]);
                now_list[i] = &now[i];
                later_list[i] = &later[i];
            }
            report_values("now", now_list, count);
            report_values("later", later_list, count);
            for (int32_t i = 1; i < count && i < 16; ++i) {
                // The defs given back are the very objects that were checked out, after both
                // reports have read them.
                in->inter.checkin_param(in->effect_ref, &now[i]);
                in->inter.checkin_param(in->effect_ref, &later[i]);
            }
            break;
        }
        case kLayerOver: {
            u->copy(in->effect_ref, input, output, nullptr, nullptr);
            PF_ParamDef layer;
            // Cleared first, so that a failed checkout that writes nothing is reported as a 0x0
            // layer.
            std::memset(&layer, 0, sizeof layer);
            PF_Err err = in->inter.checkout_param(in->effect_ref, index_of(params, count, kLayer),
                                                  in->current_time, in->time_step, in->time_scale, &layer);
            report("checkout=%d layer=%dx%d rb=%d dephault=%d;", err, layer.u.ld.ld.width, layer.u.ld.ld.height,
                   layer.u.ld.ld.rowbytes, layer.u.ld.dephault);
            // A checkout can succeed with a width of 0, and then there is nothing to composite. It
            // is still checked in below, while a failed one isn't.
            if (err == PF_Err_NONE && layer.u.ld.ld.width != 0) {
                u->composite_rect(in->effect_ref, nullptr, 255, &layer.u.ld.ld, 0, 0, 0, PF_Xfer_IN_FRONT, output);
            }
            if (err == PF_Err_NONE) in->inter.checkin_param(in->effect_ref, &layer);
            break;
        }
        case kFills: {
            const PF_Pixel& c = params[index_of(params, count, kColor)]->u.cd.value;
            PF_Pixel red{255, 255, 0, 0};
            PF_LRect rect{1, 1, 3, 2};
            // Begins at the last pixel and runs past both edges: on a 4 x 3 output it is {3, 2, 9,
            // 8}, of which (3, 2) remains after clipping.
            PF_LRect overhanging{output->width - 1, output->height - 1, output->width + 5, output->height + 5};
            // The whole-world fill has to come first, as the two red ones paint over it.
            u->fill(in->effect_ref, &c, nullptr, output);
            u->fill(in->effect_ref, &red, &rect, output);
            u->fill(in->effect_ref, &red, &overhanging, output);
            break;
        }
        case kSample: {
            const PF_ParamDef* point = params[index_of(params, count, kPoint)];
            PF_SampPB pb;
            std::memset(&pb, 0, sizeof pb);
            pb.src = input;
            PF_Pixel p{};
            // The point's value is already 16.16 layer pixels, the form subpixel_sample takes, so
            // no conversion is needed.
            PF_Err err = u->subpixel_sample(in->effect_ref, point->u.td.x_value, point->u.td.y_value, &pb, &p);
            report("sample=%d:%d,%d,%d,%d;", err, p.alpha, p.red, p.green, p.blue);
            break;
        }
        case kPaths:
            render_paths(in, params, count);
            break;
        case kCompTime: {
            auto* suite = static_cast<const AEGP_PFInterfaceSuite1*>(acquire(in, kAEGPPFInterfaceSuite, 1));
            if (suite != nullptr) {
                // A value of -1 with scale 0 marks an answer the host didn't write. The second
                // conversion starts from the first one's result instead.
                PF_Time t{-1, 0};
                PF_Err err = suite->AEGP_ConvertEffectToCompTime(in->effect_ref, 0, 1, &t);
                report("comp=%d:%d/%u;", err, t.value, t.scale);
                err = suite->AEGP_ConvertEffectToCompTime(in->effect_ref, in->current_time, in->time_scale, &t);
                report("now=%d:%d/%u;", err, t.value, t.scale);
                release(in, kAEGPPFInterfaceSuite, 1);
            } else {
                report("no interface suite;");
            }
            break;
        }
        case kHandles:
            render_handles(in);
            break;
        case kBadArguments:
            render_bad_arguments(in, output);
            break;
        case kLeak: {
            // Static, so the def still exists after the render returns while the host counts it as
            // checked out.
            static PF_ParamDef kept;
            in->utils->host_new_handle(8);
            in->inter.checkout_param(in->effect_ref, index_of(params, count, kFloat), 0, 1, 30, &kept);
            acquire(in, kPFIterate8Suite, 1);
            break;
        }
        case kConsole: {
            auto* console = static_cast<const VarnuConsoleSuite1*>(acquire(in, kVarnuConsoleSuite, 1));
            if (console != nullptr) {
                console->console_text(in->effect_ref, "hello out", "hello err");
                release(in, kVarnuConsoleSuite, 1);
            }
            // Written straight into return_msg, followed by a return, because deliver would send
            // the report to the console or replace this message.
            std::snprintf(out->return_msg, sizeof out->return_msg, "console=%d", console != nullptr);
            return PF_Err_NONE;
        }
        case kStaleRead:
            // The first frame in this mode just remembers its input pointer, so a "stale" entry
            // can appear from the second one on.
            if (g_stale_input != nullptr) {
                const PF_Pixel& p = *g_stale_input;
                report("stale=%d,%d,%d,%d;", p.alpha, p.red, p.green, p.blue);
            }
            g_stale_input = input->data;
            break;
        default:
            // Reachable through the slider, whose range goes to 20 while the modes end at 12.
            report("unknown mode %d;", mode);
            break;
    }
    deliver(in, out);
    return PF_Err_NONE;
}

// Gives null when the host offers no handle callback. The set-down commands test for null before
// they dispose of what was stored.
PF_Handle new_handle(PF_InData* in, uint64_t size) {
    return in->utils->host_new_handle ? in->utils->host_new_handle(size) : nullptr;
}

}  // namespace

// Dispatches the host's commands. Global and sequence set-up hand out a handle through out, and
// the matching set-down receives it back through in and disposes of it. Commands not listed
// succeed without writing to out.
extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(
    int32_t cmd, PF_InData* in, PF_OutData* out, PF_ParamList params, PF_LayerDef* output, void*) {
    // The buffer outlives the call, so without this the text of an earlier command would run into
    // this one's.
    g_report_len = 0;
    g_report[0] = '\0';
    switch (cmd) {
        case PF_Cmd_ABOUT:
            in->utils->ansi.sprintf(out->return_msg, "probe %s v%d", "about", 1);
            return PF_Err_NONE;
        case PF_Cmd_GLOBAL_SETUP: {
            out->my_version = 0x00100000;
            out->out_flags = 0x04000204;
            out->out_flags2 = 0;
            out->global_data = new_handle(in, 16);
            return PF_Err_NONE;
        }
        case PF_Cmd_GLOBAL_SETDOWN:
            if (in->global_data != nullptr) in->utils->host_dispose_handle(in->global_data);
            return PF_Err_NONE;
        case PF_Cmd_PARAMS_SETUP:
            return params_setup(in, out);
        case PF_Cmd_SEQUENCE_SETUP:
        case PF_Cmd_SEQUENCE_RESETUP:
            out->sequence_data = new_handle(in, 32);
            return PF_Err_NONE;
        case PF_Cmd_SEQUENCE_SETDOWN:
            if (in->sequence_data != nullptr) in->utils->host_dispose_handle(in->sequence_data);
            return PF_Err_NONE;
        case PF_Cmd_QUERY_DYNAMIC_FLAGS:
            out->out_flags = 0x204;
            return PF_Err_NONE;
        case PF_Cmd_UPDATE_PARAMS_UI: {
            // Greys the point out while its switch is off.
            int32_t count = in->num_params;
            int sw = index_of(params, count, kSwitch), pt = index_of(params, count, kPoint);
            auto* utils = static_cast<const PF_ParamUtilsSuite2*>(acquire(in, kPFParamUtilsSuite, 2));
            if (utils == nullptr) {
                // The flag accompanies the message in return_msg, and an error is returned as
                // well, so a missing suite shows in all three places.
                out->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
                in->utils->ansi.sprintf(out->return_msg, "could not acquire %s", "kPFParamUtilsSuite");
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            // The change is made on a copy and passed to the suite. Just the disabled bit is set
            // or cleared, so the parameter's other UI flags survive.
            PF_ParamDef copy = *params[pt];
            copy.ui_flags = params[sw]->u.bd.value ? (copy.ui_flags & ~PF_PUI_DISABLED)
                                                   : (copy.ui_flags | PF_PUI_DISABLED);
            PF_Err err = utils->PF_UpdateParamUI(in->effect_ref, pt, &copy);
            // Released before err is returned, so a failed update gives the suite back too.
            release(in, kPFParamUtilsSuite, 2);
            return err;
        }
        case PF_Cmd_RENDER:
            return render(in, out, params, output);
        default:
            return PF_Err_NONE;  // nothing written
    }
}
