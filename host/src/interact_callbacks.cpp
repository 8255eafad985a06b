// checkout_param, checkin_param and add_param.
#include <cstring>

#include "host_impl.h"

namespace varnu::host {

namespace {

bool known_type(int32_t type) {
    switch (type) {
        case PF_Param_LAYER: case PF_Param_SLIDER: case PF_Param_FIX_SLIDER: case PF_Param_ANGLE:
        case PF_Param_CHECKBOX: case PF_Param_COLOR: case PF_Param_POINT: case PF_Param_POPUP:
        case PF_Param_FLOAT_SLIDER: case PF_Param_PATH: case PF_Param_GROUP_START:
        case PF_Param_GROUP_END:
            return true;
        default:
            return false;
    }
}

// Texts the plug-in points at are copied up to this many bytes.
constexpr size_t kMaxText = 4096;

}  // namespace

// Static members have no hidden this argument, so their addresses fit the plain function pointers
// of the callback table.
struct InteractCallbacks {
    // Fills the caller's struct with the parameter as it stands at what_time / time_scale seconds.
    // On failure *param is left untouched and nothing is recorded as checked out. An unknown
    // effect_ref is refused before any counter can be reached.
    static PF_Err checkout_param(PF_ProgPtr effect_ref, PF_ParamIndex index, int32_t what_time,
                                 int32_t /*time_step*/, uint32_t time_scale, PF_ParamDef* param) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        CallCounters& counters = host->counters_;
        if (param == nullptr || time_scale == 0) {
            ++counters.bad_arguments;
            ++counters.checkout_failures;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        if (index < 0 || size_t(index) >= host->params_.size()) {
            ++counters.bad_arguments;
            ++counters.checkout_failures;
            return PF_Err_INVALID_INDEX;
        }
        Host::Impl& impl = host->impl();
        // A configured failure raises checkout_failures but not bad_arguments, because the
        // plug-in's call itself was valid.
        auto failing = impl.failing_checkouts.find(index);
        if (failing != impl.failing_checkouts.end()) {
            ++counters.checkout_failures;
            return failing->second;
        }
        // For example, what_time 50 at time_scale 25 is 2 seconds.
        double seconds = double(what_time) / double(time_scale);
        *param = impl.def_at(impl.instance_now(), index, seconds, true);
        // Checkouts are tracked by the address of the plug-in's struct, so check-in must pass that
        // same struct, not a copy.
        host->checked_out_.insert(param);
        ++counters.checkouts;
        return PF_Err_NONE;
    }

    static PF_Err checkin_param(PF_ProgPtr effect_ref, PF_ParamDef* param) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        // erase finds nothing for a struct that was never checked out or was already checked in;
        // both count as unknown.
        if (host->checked_out_.erase(param) == 0) {
            ++host->counters_.checkin_unknown;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        ++host->counters_.checkins;
        return PF_Err_NONE;
    }

    // Appends a parameter to the host's list. Valid attempts and refused ones are both logged in
    // add_param_calls_ with their result, but only successful ones reach params_.
    static PF_Err add_param(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def) {
        Host* host = host_from_ref(effect_ref);
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        ++host->counters_.add_param;
        if (def == nullptr) {
            ++host->counters_.bad_arguments;
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        AddParamCall call;
        call.requested_index = index;
        call.def = *def;
        PF_Err err = PF_Err_NONE;
        auto refused = host->impl().refused_ids.find(def->uu.id);
        // -1 means append; any other index must equal the current count. With three parameters
        // registered, only -1 and 3 pass. The index is judged first, then the type, then a
        // configured refusal.
        if (index != -1 && size_t(index) != host->params_.size()) {
            err = PF_Err_INVALID_INDEX;
        } else if (!known_type(def->param_type)) {
            err = PF_Err_UNRECOGNIZED_PARAM_TYPE;
        } else if (refused != host->impl().refused_ids.end()) {
            err = refused->second;
        }
        call.result = err;
        host->add_param_calls_.push_back(call);
        if (err != PF_Err_NONE) return err;

        RegisteredParam p;
        p.index = int32_t(host->params_.size());
        p.def = *def;
        // Guarantees a terminator even if the plug-in filled the whole name field.
        p.def.name[PF_MAX_NAME_LEN] = '\0';
        std::deque<std::string>& texts = host->impl().texts;
        // The plug-in's text may vanish after this call, so the definition is pointed at a host
        // copy. push_back on a deque leaves existing elements where they are, which keeps earlier
        // c_str() pointers valid.
        if (def->param_type == PF_Param_CHECKBOX && def->u.bd.nameptr != nullptr) {
            p.checkbox_label.assign(def->u.bd.nameptr, strnlen(def->u.bd.nameptr, kMaxText));
            texts.push_back(p.checkbox_label);
            p.def.u.bd.nameptr = texts.back().c_str();
        }
        if (def->param_type == PF_Param_POPUP && def->u.pd.namesptr != nullptr) {
            // strnlen stops at kMaxText, so a longer choice list is cut to 4096 bytes.
            p.popup_choices.assign(def->u.pd.namesptr, strnlen(def->u.pd.namesptr, kMaxText));
            texts.push_back(p.popup_choices);
            p.def.u.pd.namesptr = texts.back().c_str();
        }
        host->params_.push_back(p);
        // num_params must follow the list's size after each addition.
        host->direct_in_.num_params = int32_t(host->params_.size());
        return PF_Err_NONE;
    }
};

PF_InteractCallbacks interact_callbacks() {
    return {&InteractCallbacks::checkout_param, &InteractCallbacks::checkin_param,
            &InteractCallbacks::add_param};
}

}  // namespace varnu::host
