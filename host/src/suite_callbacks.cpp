// The basic suite and the named suites it hands out.
#include <cmath>
#include <numeric>
#include <cstring>

#include "host_impl.h"
#include "units.h"

namespace varnu::host {

namespace {

// Takes no arguments and touches no host state, so a call through a dummy slot changes no counter.
PF_Err dummy_entry() { return PF_Err_INVALID_CALLBACK; }

// Tables for suites whose entries the plug-in only holds: real memory, every
// slot a function that answers "not supported".
void* dummy_slot() { return reinterpret_cast<void*>(&dummy_entry); }

}  // namespace

struct SuiteCallbacks {
    // ---- PF Param Utils Suite ----
    static PF_Err update_param_ui(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* def) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        // Counted before the arguments are checked, so a refused call shows up here and in
        // bad_arguments.
        ++host->counters_.update_param_ui;
        if (def == nullptr) {
            ++host->counters_.bad_arguments;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // Valid indexes run from 0 to params_.size() - 1: with 3 parameters, 2 passes while 3 and
        // -1 give PF_Err_INVALID_INDEX. The check must come before the record and the flag change
        // below.
        if (index < 0 || size_t(index) >= host->params_.size()) {
            ++host->counters_.bad_arguments;
            return PF_Err_INVALID_INDEX;
        }
        // The update is recorded with its full definition, but ui_flags is the one field passed on
        // to the instance.
        host->ui_updates_.push_back({index, *def, def->ui_flags});
        host->impl().instance_now().set_ui_flags_at(index, def->ui_flags);
        return PF_Err_NONE;
    }

    // ---- PF Path Query Suite ----
    static PF_Err checkout_path(PF_ProgPtr effect_ref, int32_t unique_id, int32_t /*what_time*/,
                                int32_t /*time_step*/, uint32_t /*time_scale*/, PF_PathOutlinePtr* path) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        if (path == nullptr) {
            ++host->counters_.bad_arguments;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *path = nullptr;
        Host::Impl& impl = host->impl();
        // The caller's pointer is already null here, so an unknown id cannot leave it holding an
        // outline from an earlier checkout.
        const Mask* mask = impl.instance_now().mask(unique_id);
        if (mask == nullptr) {
            ++host->counters_.bad_arguments;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // Masks are held at full resolution and served in the command's layer pixels.
        const PF_InData& s = impl.settings_now();
        // If factor gives 0.5 for x, a vertex at x = 100 is served at 50. The two axes are scaled
        // apart because their downsample factors may differ.
        double fx = factor(s.downsample_x), fy = factor(s.downsample_y);
        // Each checkout builds an outline of its own on the heap. Its address is the handle given
        // to the plug-in and must stay put while the map of outlines changes.
        auto outline = std::make_unique<PF_PathOutline>();
        outline->path_id = unique_id;
        outline->closed = mask->closed;
        // The vertex is taken by value, so scaling it leaves the mask at full resolution for the
        // next checkout.
        for (PF_PathVertex v : mask->vertices) {
            v.x *= fx, v.tan_in_x *= fx, v.tan_out_x *= fx;
            v.y *= fy, v.tan_in_y *= fy, v.tan_out_y *= fy;
            outline->vertices.push_back(v);
        }
        *path = outline.get();
        // std::move is a mere cast; ownership passes inside the assignment, after get() has
        // supplied the key. From here the map owns the outline until checkin_path erases it.
        impl.outlines[outline.get()] = std::move(outline);
        ++host->counters_.path_checkouts;
        return PF_Err_NONE;
    }

    static PF_Err checkin_path(PF_ProgPtr effect_ref, int32_t /*unique_id*/, uint8_t /*changed*/,
                               PF_PathOutlinePtr path) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        // Erasing the entry destroys the outline. The pointer serves as a key and is not
        // dereferenced, so null, a foreign pointer or a second checkin finds no entry and is
        // counted as unknown.
        if (host->impl().outlines.erase(path) == 0) {
            ++host->counters_.path_checkin_unknown;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        ++host->counters_.path_checkins;
        return PF_Err_NONE;
    }

    // ---- PF Path Data Suite: only outlines the host handed out are read ----
    static const PF_PathOutline* outline_of(Host* host, PF_PathOutlinePtr path) {
        auto& outlines = host->impl().outlines;
        // Looks the pointer up without reading through it, so an outline that was checked in gives
        // nullptr here instead of a read of freed memory.
        auto it = outlines.find(path);
        return it == outlines.end() ? nullptr : it->second.get();
    }

    // The outline stores closed while the caller asks for open, so the flag is inverted on the way
    // out.
    static PF_Err path_is_open(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, uint8_t* open) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        const PF_PathOutline* outline = outline_of(host, path);
        if (outline == nullptr || open == nullptr) {
            ++host->counters_.bad_arguments;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *open = outline->closed ? 0 : 1;
        return PF_Err_NONE;
    }

    // n vertices: n segments closed, n - 1 open; no vertices, or one open vertex: 0.
    static PF_Err path_num_segments(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, int32_t* count) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        const PF_PathOutline* outline = outline_of(host, path);
        if (outline == nullptr || count == nullptr) {
            ++host->counters_.bad_arguments;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // Four vertices give 4 segments when closed and 3 when open; one vertex gives 1 or 0. An
        // outline with no vertices gives -1 in both cases.
        int32_t n = int32_t(outline->vertices.size());
        // No vertex: -1, so that count + 1 vertices is none, open or closed.
        *count = n == 0 ? -1 : (outline->closed ? n : n - 1);
        return PF_Err_NONE;
    }

    // Index n of a closed path is vertex 0 again; any other index outside the
    // vertices is an error and leaves *vertex untouched.
    static PF_Err path_vertex_info(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, int32_t which,
                                   PF_PathVertex* vertex) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        const PF_PathOutline* outline = outline_of(host, path);
        if (outline == nullptr || vertex == nullptr) {
            ++host->counters_.bad_arguments;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        int32_t n = int32_t(outline->vertices.size());
        // With 4 vertices on a closed path, 4 becomes 0 and 5 is refused, so a caller can read the
        // end of segment i as vertex i + 1 for the last segment too. An empty closed path still
        // ends in PF_Err_INVALID_INDEX.
        if (outline->closed && n > 0 && which == n) which = 0;
        if (which < 0 || which >= n) {
            ++host->counters_.bad_arguments;
            return PF_Err_INVALID_INDEX;
        }
        *vertex = outline->vertices[size_t(which)];
        return PF_Err_NONE;
    }

    // ---- AEGP PF Interface Suite ----
    static PF_Err convert_effect_to_comp_time(PF_ProgPtr effect_ref, int32_t what_time,
                                              uint32_t time_scale, PF_Time* comp_time) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        ++host->counters_.convert_effect_to_comp_time;
        if (comp_time == nullptr || time_scale == 0) {
            ++host->counters_.bad_arguments;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        PF_Time start = host->impl().instance_now().layer_start();
        // A scale of 0 would divide by zero in the remainder below; such a layer is taken to start
        // at time 0.
        if (start.scale == 0) start = {0, 1};
        // At the asked scale when the layer start fits it exactly; otherwise at
        // the finer scale of both, so that no time is rounded away.
        int64_t value, scale;
        // For a start of 1/2 and a time_scale of 30, 1 * 30 divides by 2, so 15 is added to
        // what_time and the scale stays 30.
        if ((int64_t(start.value) * time_scale) % start.scale == 0) {
            value = what_time + int64_t(start.value) * time_scale / start.scale;
            scale = time_scale;
        } else {
            // For what_time 5 at scale 24 and a start of 1/10, 24 does not divide by 10. The sum
            // is 5 * 10 + 1 * 24 = 74 over 240, which the reduction below turns into 37/120.
            value = int64_t(what_time) * start.scale + int64_t(start.value) * time_scale;
            scale = int64_t(time_scale) * start.scale;
            // Reducing comes before the range check, so a result that fits in lowest terms is not
            // refused for its unreduced size.
            int64_t common = std::gcd(value, scale);
            value /= common, scale /= common;
        }
        // A time that does not fit the 32-bit fields is refused rather than cut short, and
        // *comp_time keeps its old content.
        if (value < INT32_MIN || value > INT32_MAX || scale > UINT32_MAX) {
            ++host->counters_.bad_arguments;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        comp_time->value = int32_t(value);
        comp_time->scale = uint32_t(scale);
        return PF_Err_NONE;
    }

    // ---- Varnu Console Suite ----
    static void console_text(PF_ProgPtr effect_ref, const char* out, const char* err) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return;
        ++host->counters_.console_text;
        // Null text reaches the console as an empty string. The call has been counted even if no
        // console is set.
        if (host->impl().console) host->impl().console(out ? out : "", err ? err : "");
    }

    static void console_text3(PF_ProgPtr effect_ref, const char* out, const char* err, uint32_t banner_length) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return;
        // A length past the text is the plug-in's mistake: the whole half is banner then.
        size_t text = out ? std::strlen(out) : 0;
        if (host->impl().console_banner) host->impl().console_banner(std::min<size_t>(banner_length, text));
        console_text(effect_ref, out, err);
    }

    static void script_outcome(PF_ProgPtr effect_ref, int32_t outcome) {
        Host* host = host_from_ref(effect_ref);
        if (host != nullptr && host->impl().script_outcome) host->impl().script_outcome(outcome);
    }

    // ---- Varnu Script Suite ----
    static const char* script_file(PF_ProgPtr effect_ref) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return nullptr;
        const std::string& path = host->impl().instance_now().script_file();
        return path.empty() ? nullptr : path.c_str();
    }

    // ---- Varnu Timeline Suite ----
    static PF_Err timeline(PF_ProgPtr effect_ref, VarnuTimeline* out) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return PF_Err_INVALID_CALLBACK;
        const std::optional<VarnuTimeline>& given = host->impl().instance_now().timeline();
        if (out == nullptr || !given) return PF_Err_BAD_CALLBACK_PARAM;
        *out = *given;
        return PF_Err_NONE;
    }

    // ---- the basic suite: no effect_ref; the calling host answers ----
    static const void* table(const std::string& name, int32_t version, bool console_offered,
                             bool script_offered, bool timeline_offered) {
        static const PF_ParamUtilsSuite2 param_utils{&update_param_ui};
        static const PF_Iterate8Suite1 iterate8{{dummy_slot(), dummy_slot(), dummy_slot(), dummy_slot()}};
        static const AEGP_StreamSuite9 stream{{dummy_slot(), dummy_slot(), dummy_slot(), dummy_slot()}};
        static const PF_PathQuerySuite1 path_query{&checkout_path, &checkin_path};
        static const PF_PathDataSuite1 path_data{&path_is_open, &path_num_segments, &path_vertex_info};
        static const AEGP_PFInterfaceSuite1 pf_interface{&convert_effect_to_comp_time};
        static const VarnuConsoleSuite1 console{&console_text};
        static const VarnuConsoleSuite2 console2{&console_text, &script_outcome};
        static const VarnuConsoleSuite3 console3{&console_text3, &script_outcome};
        static const VarnuScriptSuite1 script{&script_file};
        static const VarnuTimelineSuite1 timeline_suite{&timeline};
        struct Entry {
            const char* name;
            int32_t version;
            const void* suite;
        };
        const Entry entries[] = {
            {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, &param_utils},
            {kPFIterate8Suite, kPFIterate8SuiteVersion1, &iterate8},
            {kAEGPStreamSuite, kAEGPStreamSuiteVersion9, &stream},
            {kPFPathQuerySuite, kPFPathQuerySuiteVersion1, &path_query},
            {kPFPathDataSuite, kPFPathDataSuiteVersion1, &path_data},
            {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &pf_interface},
            {kVarnuConsoleSuite, kVarnuConsoleSuiteVersion1, console_offered ? &console : nullptr},
            {kVarnuConsoleSuite, kVarnuConsoleSuiteVersion2, console_offered ? &console2 : nullptr},
            {kVarnuConsoleSuite, kVarnuConsoleSuiteVersion3, console_offered ? &console3 : nullptr},
            {kVarnuScriptSuite, kVarnuScriptSuiteVersion1, script_offered ? &script : nullptr},
            {kVarnuTimelineSuite, kVarnuTimelineSuiteVersion1, timeline_offered ? &timeline_suite : nullptr},
        };
        for (const Entry& e : entries) {
            if (name == e.name && version == e.version) return e.suite;
        }
        return nullptr;
    }

    static PF_Err acquire_suite(const char* name, int32_t version, const void** suite) {
        Host* host = calling_host();
        if (host == nullptr) return PF_Err_INVALID_CALLBACK;
        if (name == nullptr || suite == nullptr) {
            ++host->counters_.bad_arguments;
            if (suite != nullptr) *suite = nullptr;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        Host::Impl& impl = host->impl();
        const void* found = nullptr;
        if (impl.withheld_suites.count(name) == 0) {
            found = table(name, version, bool(impl.console),
                          !impl.instance_now().script_file().empty(), impl.instance_now().timeline().has_value());
        }
        *suite = found;
        if (found == nullptr) {
            ++host->counters_.suites_refused[name];
            return PF_Err_INVALID_CALLBACK;
        }
        ++host->counters_.suites_acquired[name];
        return PF_Err_NONE;
    }

    // Nothing is freed, since the tables are static. Releases are counted by name and not matched
    // against acquisitions, so a name that was not acquired is accepted too.
    static PF_Err release_suite(const char* name, int32_t /*version*/) {
        Host* host = calling_host();
        if (host == nullptr) return PF_Err_INVALID_CALLBACK;
        if (name == nullptr) {
            ++host->counters_.bad_arguments;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        ++host->counters_.suites_released[name];
        return PF_Err_NONE;
    }
};

// The same two pointers serve any host; which one answers is settled by calling_host() at the time
// of each call.
SPBasicSuite basic_suite() { return {&SuiteCallbacks::acquire_suite, &SuiteCallbacks::release_suite}; }

}  // namespace varnu::host
