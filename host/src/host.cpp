// The host's life and its commands, in the order a host drives them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host_impl.h"

namespace varnu::host {

namespace {

// The byte is even, so the lowest bit of the second byte, 0x100, is clear and an untouched
// out_flags does not ask for a message. It is also not zero, so a handed-in return_msg is neither
// empty nor terminated.
constexpr uint8_t kOutDataPattern = 0x5A;

}  // namespace

Host::Host() : impl_(std::make_unique<Impl>(*this)) {
    register_host(this);
    utils_ = util_callbacks();
    basic_ = basic_suite();
    direct_in_.inter = interact_callbacks();
    // These pointers refer to members of this object, so they hold only as long as the Host stays
    // at its address.
    direct_in_.utils = &utils_;
    direct_in_.effect_ref = this;
    direct_in_.quality = PF_Quality_HI;
    direct_in_.time_step = 1;
    direct_in_.time_scale = 30;
    direct_in_.total_time = 300;
    direct_in_.downsample_x = direct_in_.downsample_y = direct_in_.pixel_aspect_ratio = {1, 1};
    direct_in_.pica_basicP = &basic_;
    direct_out_ = patterned_out_data();

    // Index 0 is the input layer even before a plug-in registers anything, so the parameter count
    // starts at 1, not 0.
    RegisteredParam input;
    input.index = 0;
    input.def.param_type = PF_Param_LAYER;
    input.def.u.ld.dephault = -1;
    params_.push_back(input);
    direct_in_.num_params = 1;
}

// The Plugin argument is built before the delegated constructor runs, so a failed load throws
// before this host is registered.
Host::Host(const std::string& plugin_path) : Host(Plugin(plugin_path)) {}

Host::Host(Plugin plugin) : Host() { plugin_.emplace(std::move(plugin)); }

Host::~Host() {
    unregister_host(this);
    unregister_handles_of(this);
    for (auto& [handle, header] : impl_->handles) {
        // A freed handle can stay in the map with live false, as sequence_resetup leaves it;
        // without the test its block would be freed twice.
        if (header->live) std::free(header->master);
    }
}

Instance& Host::add_instance() {
    ExclusiveUse use(*impl_);
    // Numbers are never reused: handles remember the instance that made them.
    instances_.push_back(std::make_unique<Instance>(*this, next_instance_number_++));
    return *instances_.back();
}

void Host::remove_instance(Instance& instance) {
    ExclusiveUse use(*impl_);
    auto it = std::find_if(instances_.begin(), instances_.end(),
                           [&](const std::unique_ptr<Instance>& i) { return i.get() == &instance; });
    if (it == instances_.end()) throw HostError("remove_instance: the instance is not this host's");
    if (impl_->context != nullptr && impl_->context->instance == &instance) {
        throw HostError("remove_instance: instance " + std::to_string(instance.number()) +
                        " has a command running");
    }
    if (instance.sequence_data() != nullptr && plugin_) sequence_setdown(instance);
    instances_.erase(it);
}

Instance& Host::default_instance() {
    // The default is the first instance added, so a test that adds its own beforehand gets direct
    // callbacks on that one.
    if (instances_.empty()) add_instance();
    return *instances_.front();
}

PF_OutData Host::patterned_out_data(PF_Handle global_data, PF_Handle sequence_data) {
    PF_OutData out;
    // The fill has to come before the two handles are stored, or it would wipe them.
    std::memset(&out, kOutDataPattern, sizeof out);
    out.global_data = global_data;
    out.sequence_data = sequence_data;
    return out;
}

PF_Err Host::send_raw(int32_t cmd, PF_InData* in, PF_OutData* out, PF_ParamList params,
                      PF_LayerDef* output, void* extra) {
    if (!plugin_) throw HostError("no plug-in loaded: cannot send command " + std::to_string(cmd));
    ExclusiveUse use(*impl_);
    CurrentHostScope scope(this);
    return plugin_->entry()(cmd, in, out, params, output, extra);
}

CommandResult Host::run_command(int32_t cmd, Instance* instance, const RenderSettings& settings,
                                World* output_copy, bool lent) {
    if (!plugin_) throw HostError("no plug-in loaded: cannot send command " + std::to_string(cmd));
    ExclusiveUse use(*impl_);
    for (PF_RationalScale f : {settings.downsample_x, settings.downsample_y}) {
        if (f.num <= 0 || f.den == 0 || uint32_t(f.num) > f.den) {
            throw HostError("command " + std::to_string(cmd) + ": downsample factor " +
                            std::to_string(f.num) + "/" + std::to_string(f.den) +
                            " must be in (0, 1]");
        }
    }
    if (settings.time_scale == 0) throw HostError("command " + std::to_string(cmd) + ": time_scale is 0");
    if (settings.output_row_padding < 0 || settings.output_row_padding % 4 != 0) {
        throw HostError("output_row_padding must be a non-negative multiple of 4");
    }
    // The last command's pixels stay (poisoned, if asked) through this command,
    // so that a stale read in it sees them, and go when it ends.
    std::unique_ptr<FrameBuffers> older = std::move(impl_->previous);

    auto buffers = std::make_unique<FrameBuffers>();
    // Only worlds that stay readable after their command are handed out
    // again; poisoning and releasing tests get fresh memory every time.
    if (settings.after == AfterFrame::keep_until_next || settings.after == AfterFrame::reuse_at_once) {
        buffers->recycled = std::move(impl_->recyclable);
    }
    impl_->recyclable.clear();
    PF_InData in = direct_in_;
    in.inter = interact_callbacks();
    in.utils = &utils_;
    in.effect_ref = this;
    in.quality = settings.quality;
    in.num_params = int32_t(params_.size());
    in.current_time = settings.current_time;
    in.time_step = settings.time_step;
    in.total_time = settings.total_time;
    in.time_scale = settings.time_scale;
    in.downsample_x = settings.downsample_x;
    in.downsample_y = settings.downsample_y;
    in.pixel_aspect_ratio = settings.pixel_aspect_ratio;
    in.global_data = global_data_;
    in.sequence_data = instance ? instance->sequence_data() : nullptr;
    in.frame_data = nullptr;
    in.pica_basicP = impl_->basic_withheld ? nullptr : &basic_;
    in.width = in.height = 0;

    CommandContext context{instance, &in, buffers.get()};
    CommandContext* saved_context = impl_->context;
    impl_->context = &context;

    std::vector<PF_ParamDef> defs;
    std::vector<PF_ParamDef*> pointers;
    PF_LayerDef* output = nullptr;
    if (instance != nullptr) {
        World* input = impl_->input_copy(*instance);
        in.width = input->width();
        in.height = input->height();
        defs.reserve(params_.size());
        for (size_t i = 0; i < params_.size(); ++i) {
            defs.push_back(impl_->def_at(*instance, int32_t(i), settings.seconds(), false));
        }
        for (PF_ParamDef& d : defs) pointers.push_back(&d);
        if (cmd == PF_Cmd_RENDER) {
            int32_t rowbytes = 4 * input->width() + settings.output_row_padding;
            if (lent && output_copy->width() == input->width() && output_copy->height() == input->height() &&
                output_copy->rowbytes() == rowbytes) {
                buffers->output = buffers->keep(std::move(*output_copy));
            } else if (!lent) {
                buffers->output = buffers->reuse(input->width(), input->height(), rowbytes);
            }
            if (buffers->output != nullptr) {
                buffers->output->poison(0);  // as new: every byte, padding too, zero
            } else {
                buffers->output = buffers->keep(World(input->width(), input->height(), rowbytes));
            }
            output = &buffers->output->def();
        }
    }
    pointers.push_back(nullptr);

    CommandResult result;
    result.before = patterned_out_data(global_data_, in.sequence_data);
    PF_OutData out = result.before;
    try {
        result.err = send_raw(cmd, &in, &out, instance ? pointers.data() : nullptr, output, nullptr);
    } catch (...) {
        impl_->context = saved_context;
        throw;
    }
    impl_->context = saved_context;
    result.in = in;
    result.out = out;
    if (output_copy != nullptr && buffers->output != nullptr && lent) {
        // Handed back and forgotten: neither kept for stale reads nor reused.
        *output_copy = std::move(*buffers->output);
        std::erase_if(buffers->worlds, [&](const std::unique_ptr<World>& w) { return w.get() == buffers->output; });
        buffers->output = nullptr;
    } else if (output_copy != nullptr && buffers->output != nullptr) {
        *output_copy = *buffers->output;
    }
    std::vector<std::unique_ptr<World>> unused = std::move(buffers->recycled);
    std::vector<std::unique_ptr<World>> reusable;
    std::set<const World*> resting;
    if (older != nullptr && !older->poisoned) reusable = std::move(older->worlds);

    switch (settings.after) {
        case AfterFrame::keep_until_next: impl_->previous = std::move(buffers); break;
        case AfterFrame::poison:
            buffers->poison();
            impl_->previous = std::move(buffers);
            break;
        case AfterFrame::release: buffers.reset(); break;
        case AfterFrame::reuse_at_once:
            // A world this command left unused waits one command more (a
            // frame set-up needs fewer than the render after it), then goes.
            for (auto& w : unused) {
                if (impl_->resting.count(w.get()) != 0) continue;
                resting.insert(w.get());
                reusable.push_back(std::move(w));
            }
            for (auto& w : buffers->worlds) reusable.push_back(std::move(w));
            buffers.reset();
            break;
    }
    impl_->recyclable = std::move(reusable);
    impl_->resting = std::move(resting);
    return result;
}

CommandResult Host::send(int32_t cmd, Instance* instance, const RenderSettings& settings) {
    // A render sent this way still gets an output world, but its pixels are not returned; render()
    // asks for the copy.
    return run_command(cmd, instance, settings, nullptr);
}

CommandResult Host::global_setup() {
    CommandResult r = run_command(PF_Cmd_GLOBAL_SETUP, nullptr, {}, nullptr);
    // Stored whatever the error code. If the plug-in did not write the field, this is the handle
    // it was given.
    global_data_ = r.out.global_data;
    direct_in_.global_data = global_data_;
    return r;
}

CommandResult Host::params_setup() {
    // Done before the command, because run_command takes num_params from this list.
    params_.resize(1);  // a new registration starts from the input layer alone
    add_param_calls_.clear();
    direct_in_.num_params = 1;
    return run_command(PF_Cmd_PARAMS_SETUP, nullptr, {}, nullptr);
}

CommandResult Host::sequence_setup(Instance& instance) {
    CommandResult r = run_command(PF_Cmd_SEQUENCE_SETUP, &instance, {}, nullptr);
    instance.set_sequence_data(r.out.sequence_data);
    return r;
}

CommandResult Host::sequence_resetup(Instance& instance) {
    PF_Handle old = instance.sequence_data();
    CommandResult r = run_command(PF_Cmd_SEQUENCE_RESETUP, &instance, {}, nullptr);
    instance.set_sequence_data(r.out.sequence_data);
    // The record handed in for re-set-up is the host's; once the plug-in has
    // made a new one, the host lets the old one go.
    if (old != nullptr && old != r.out.sequence_data) impl_->free_handle(old);
    return r;
}

CommandResult Host::sequence_setdown(Instance& instance) {
    CommandResult r = run_command(PF_Cmd_SEQUENCE_SETDOWN, &instance, {}, nullptr);
    // The host just forgets the handle; a block the plug-in did not dispose of remains in the
    // handle map until the host is destroyed.
    instance.set_sequence_data(nullptr);
    return r;
}

CommandResult Host::frame_setup(Instance& instance, const RenderSettings& settings) {
    return run_command(PF_Cmd_FRAME_SETUP, &instance, settings, nullptr);
}

RenderResult Host::render(Instance& instance, const RenderSettings& settings) {
    RenderResult r;
    r.command = run_command(PF_Cmd_RENDER, &instance, settings, &r.output);
    return r;
}

CommandResult Host::render(Instance& instance, const RenderSettings& settings, World& output) {
    return run_command(PF_Cmd_RENDER, &instance, settings, &output);
}

CommandResult Host::render_into(Instance& instance, const RenderSettings& settings, World& output) {
    return run_command(PF_Cmd_RENDER, &instance, settings, &output, true);
}

CommandResult Host::update_params_ui(Instance& instance, const RenderSettings& settings) {
    return run_command(PF_Cmd_UPDATE_PARAMS_UI, &instance, settings, nullptr);
}

CommandResult Host::query_dynamic_flags(Instance& instance, const RenderSettings& settings) {
    return run_command(PF_Cmd_QUERY_DYNAMIC_FLAGS, &instance, settings, nullptr);
}

CommandResult Host::about() { return run_command(PF_Cmd_ABOUT, nullptr, {}, nullptr); }

CommandResult Host::global_setdown() {
    CommandResult r = run_command(PF_Cmd_GLOBAL_SETDOWN, nullptr, {}, nullptr);
    global_data_ = nullptr;
    direct_in_.global_data = nullptr;
    return r;
}

}  // namespace varnu::host
