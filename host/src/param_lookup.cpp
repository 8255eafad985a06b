// Finding a registered parameter, and its default in the user's units.
#include "varnu_host/host.h"

namespace varnu::host {

int32_t Host::resolve(const ParamRef& ref) const {
    if (ref.by == ParamRef::By::index) {
        if (ref.number < 0 || size_t(ref.number) >= params_.size()) {
            throw ParamError("no parameter at index " + std::to_string(ref.number) + " (indices 0 to " +
                             std::to_string(params_.size() - 1) + " are registered)");
        }
        return ref.number;
    }
    std::vector<const RegisteredParam*> found;
    for (const RegisteredParam& p : params_) {
        bool match = ref.by == ParamRef::By::id ? p.id() == ref.number
                                                : (p.index != 0 && p.name() == ref.name);
        if (match) found.push_back(&p);
    }
    if (found.empty()) throw ParamError("no parameter with " + ref.describe() + " is registered");
    if (found.size() > 1) {
        std::string list;
        for (const RegisteredParam* p : found) {
            if (!list.empty()) list += ", ";
            list += "id " + std::to_string(p->id()) + " (" + kind_name(p->type()) + ")";
        }
        throw ParamError(ref.describe() + " is ambiguous: " + list + "; name it by id");
    }
    return found.front()->index;
}

Value Host::default_value(int32_t index, int32_t layer_width, int32_t layer_height) const {
    const PF_ParamDef& d = params_.at(index).def;
    switch (d.param_type) {
        case PF_Param_SLIDER: return double(d.u.sd.value);
        case PF_Param_FIX_SLIDER: return d.u.fd.value / 65536.0;
        case PF_Param_ANGLE: return d.u.ad.value / 65536.0;
        case PF_Param_CHECKBOX: return double(d.u.bd.value);
        case PF_Param_POPUP: return double(d.u.pd.value);
        case PF_Param_FLOAT_SLIDER: return d.u.fs_d.value;
        case PF_Param_PATH: return double(d.u.path_d.path_id);
        case PF_Param_COLOR: return d.u.cd.value;
        case PF_Param_POINT:
            // Registered defaults are percentages of the layer's size.
            return PointValue{d.u.td.x_dephault / 65536.0 / 100.0 * layer_width,
                              d.u.td.y_dephault / 65536.0 / 100.0 * layer_height};
        default: return 0.0;
    }
}

}  // namespace varnu::host
