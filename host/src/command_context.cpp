// What a command hands the plug-in: its instance, settings, copies of the
// input and layers, and each parameter's definition at the command's time.
#include "host_impl.h"
#include "units.h"

namespace varnu::host {

Instance& Host::Impl::instance_now() {
    if (context != nullptr && context->instance != nullptr) return *context->instance;
    return host.default_instance();
}

const PF_InData& Host::Impl::settings_now() const {
    return context != nullptr ? *context->in : host.direct_in_;
}

FrameBuffers& Host::Impl::buffers_now() {
    return context != nullptr ? *context->buffers : direct_buffers;
}

World* Host::Impl::render_copy(FrameBuffers& buffers, const World& source, bool lent) {
    const PF_InData& s = settings_now();
    if (!is_identity(s.downsample_x) || !is_identity(s.downsample_y))
        return buffers.keep(source.downsampled(s.downsample_x, s.downsample_y));
    // Lent worlds are the caller's and not const: lend_input and lend_layer take them so.
    return lent ? const_cast<World*>(&source) : buffers.keep_copy(source);
}

World* Host::Impl::input_copy(Instance& instance) {
    FrameBuffers& buffers = buffers_now();
    if (buffers.input == nullptr) buffers.input = render_copy(buffers, instance.input(), instance.input_lent());
    return buffers.input;
}

World* Host::Impl::layer_copy(const Instance::Stored& stored) {
    FrameBuffers& buffers = buffers_now();
    auto it = buffers.layer_copies.find(stored.layer.get());
    if (it != buffers.layer_copies.end()) return it->second;
    World* copy = render_copy(buffers, *stored.layer, stored.lent);
    buffers.layer_copies[stored.layer.get()] = copy;
    return copy;
}

PF_ParamDef Host::Impl::def_at(Instance& instance, PF_ParamIndex index, double seconds,
                               bool with_layer_pixels) {
    const RegisteredParam& p = host.params_.at(index);
    PF_ParamDef def = p.def;
    def.ui_flags = instance.ui_flags(index);
    const PF_InData& s = settings_now();
    if (def.param_type == PF_Param_LAYER) {
        def.u.ld.ld = PF_LayerDef{};
        if (index == 0) {
            def.u.ld.ld = input_copy(instance)->def();
        } else if (with_layer_pixels) {
            auto it = instance.stored().find(index);
            if (it != instance.stored().end() && it->second.layer) {
                def.u.ld.ld = layer_copy(it->second)->def();
            }
        }
        return def;
    }
    if (def.param_type == PF_Param_GROUP_START || def.param_type == PF_Param_GROUP_END) return def;

    Value v = instance.value_at(ParamRef::index(index), seconds);
    switch (def.param_type) {
        case PF_Param_SLIDER: def.u.sd.value = int32_t(std::get<double>(v)); break;
        case PF_Param_CHECKBOX: def.u.bd.value = int32_t(std::get<double>(v)); break;
        case PF_Param_POPUP: def.u.pd.value = int32_t(std::get<double>(v)); break;
        case PF_Param_PATH: def.u.path_d.path_id = int32_t(std::get<double>(v)); break;
        case PF_Param_FIX_SLIDER: def.u.fd.value = to_fixed(std::get<double>(v)); break;
        case PF_Param_ANGLE: def.u.ad.value = to_fixed(std::get<double>(v)); break;
        case PF_Param_FLOAT_SLIDER: def.u.fs_d.value = std::get<double>(v); break;
        case PF_Param_COLOR: def.u.cd.value = std::get<PF_Pixel>(v); break;
        case PF_Param_POINT: {
            // Full-resolution pixels become pixels of the downsampled layer.
            const PointValue& pt = std::get<PointValue>(v);
            def.u.td.x_value = to_fixed(pt.x * factor(s.downsample_x));
            def.u.td.y_value = to_fixed(pt.y * factor(s.downsample_y));
            break;
        }
        default: break;
    }
    return def;
}

}  // namespace varnu::host
