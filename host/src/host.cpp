/*
 * Drives a plug-in's entry point with records built by the host, and keeps the results, handles
 * and pixel memory those calls leave behind. Commands with host-made records go through
 * run_command, which checks the settings, publishes a context, fills the input and parameter
 * records, calls send_raw and then settles how long the pixels live. The Impl helpers at the end
 * read that context; with none set, they fall back to direct_in_, direct_buffers and the default
 * instance, so callbacks also work outside a command. Order matters: global_setup stores the
 * global handle that later commands carry, params_setup builds the list that parameters are
 * resolved against, and sequence_setup stores the handle passed with an instance.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host_impl.h"

namespace varnu::host {

namespace {

// The byte is even, so the lowest bit of the second byte, 0x100, is clear and an untouched
// out_flags does not ask for a message. It is also not zero, so a handed-in return_msg is neither
// empty nor terminated.
constexpr uint8_t kOutDataPattern = 0x5A;

// Compares the two parts instead of testing for 1/1, so 2/2 counts as full size too. A zero
// denominator is ruled out first, or 0/0 would pass.
bool is_identity(PF_RationalScale f) { return f.den != 0 && uint32_t(f.num) == f.den; }

}  // namespace

// ---------------------------------------------------------------- results

std::string CommandResult::message() const {
    // An untouched message is full of pattern bytes, not empty, so only a comparison with the
    // handed-in copy can tell that nothing was written.
    if (std::memcmp(out.return_msg, before.return_msg, sizeof out.return_msg) == 0) return "";
    // The length is bounded because a plug-in may fill the whole array without a terminator.
    return std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
}

bool CommandResult::shows_message() const { return (out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) != 0; }

bool CommandResult::out_untouched() const { return std::memcmp(&out, &before, sizeof out) == 0; }

int CallCounters::acquired(const std::string& name) const {
    auto it = suites_acquired.find(name);
    return it == suites_acquired.end() ? 0 : it->second;
}

int CallCounters::released(const std::string& name) const {
    auto it = suites_released.find(name);
    return it == suites_released.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- buffers

World* FrameBuffers::keep(World world) {
    // The buffers own the world through a unique_ptr, so the returned pointer and the record
    // inside the world stay put when the vector grows.
    worlds.push_back(std::make_unique<World>(std::move(world)));
    return worlds.back().get();
}

// Moves the first recycled world with the same width, height and rowbytes into worlds, so one
// block cannot be handed out twice. The old pixels are still in it: the caller must overwrite
// them. Returns null when nothing fits.
World* FrameBuffers::reuse(int32_t width, int32_t height, int32_t rowbytes) {
    for (auto it = recycled.begin(); it != recycled.end(); ++it) {
        World& w = **it;
        if (w.width() == width && w.height() == height && w.rowbytes() == rowbytes) {
            worlds.push_back(std::move(*it));
            // The erase invalidates the iterator, which is why the function returns at once
            // instead of going on with the loop.
            recycled.erase(it);
            return worlds.back().get();
        }
    }
    return nullptr;
}

World* FrameBuffers::keep_copy(const World& world) {
    World* reused = reuse(world.width(), world.height(), world.rowbytes());
    if (reused == nullptr) return keep(world);
    *reused = world;  // same size: the bytes are copied into the memory it has
    return reused;
}

void FrameBuffers::poison() {
    for (auto& w : worlds) w->poison();
    // Makes the next run_command drop these worlds at its end instead of passing them on for
    // reuse.
    poisoned = true;
}

// ---------------------------------------------------------------- host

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
    // The number is the count before adding, so the first instance is 0. Each instance has its own
    // allocation, so references to it survive later additions.
    instances_.push_back(std::make_unique<Instance>(*this, int(instances_.size())));
    return *instances_.back();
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
    // The scope object lives until the entry point returns or throws.
    CurrentHostScope scope(this);
    return plugin_->entry()(cmd, in, out, params, output, extra);
}

CommandResult Host::run_command(int32_t cmd, Instance* instance, const RenderSettings& settings,
                                World* output_copy) {
    // The checks come before any buffer is moved, so a refused command leaves the previous frame
    // and the recyclable worlds as they were.
    if (!plugin_) throw HostError("no plug-in loaded: cannot send command " + std::to_string(cmd));
    for (PF_RationalScale f : {settings.downsample_x, settings.downsample_y}) {
        // The sign is tested before the cast, since -1 as unsigned would be 4294967295. So 1/2 and
        // 1/1 pass, while 2/1, 0/1 and 1/0 are refused.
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
    if (settings.after == AfterFrame::keep_until_next) {
        // Memory comes back two commands later: the worlds of command 1 stay readable through
        // command 2, become recyclable when it ends, and may be used by command 3.
        buffers->recycled = std::move(impl_->recyclable);
    }
    // Frees the worlds when this command does not take them, and leaves the list in a known empty
    // state after the move.
    impl_->recyclable.clear();
    // Fields not assigned below keep what a test put in in_data(); those assigned below come from
    // the settings or the host instead.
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
    // Stays zero for a command without an instance; otherwise the downsampled input size replaces
    // it below.
    in.width = in.height = 0;

    CommandContext context{instance, &in, buffers.get()};
    CommandContext* saved_context = impl_->context;
    // Must be set before the records are filled: input_copy and def_at find the downsample factors
    // and the buffers through it, and would otherwise use those of direct calls.
    impl_->context = &context;

    std::vector<PF_ParamDef> defs;
    std::vector<PF_ParamDef*> pointers;
    PF_LayerDef* output = nullptr;
    if (instance != nullptr) {
        // Made first because its downsampled size also decides the frame and output size. Filling
        // parameter 0 later finds this same copy.
        World* input = impl_->input_copy(*instance);
        in.width = input->width();
        in.height = input->height();
        defs.reserve(params_.size());
        for (size_t i = 0; i < params_.size(); ++i) {
            // With false, layer parameters other than the input go out with an empty record and no
            // pixels.
            defs.push_back(impl_->def_at(*instance, int32_t(i), settings.seconds(), false));
        }
        // Addresses are taken in a second pass, once defs has its final size, because a
        // reallocation would leave earlier ones dangling.
        for (PF_ParamDef& d : defs) pointers.push_back(&d);
        if (cmd == PF_Cmd_RENDER) {
            // Padding is added to the downsampled row: a 64-pixel layer at 1/2 with 16 bytes of
            // padding gives 4 * 32 + 16 = 144.
            int32_t rowbytes = 4 * input->width() + settings.output_row_padding;
            // A recycled world used for the input copy has already left the list, so input and
            // output cannot share memory.
            buffers->output = buffers->reuse(input->width(), input->height(), rowbytes);
            if (buffers->output != nullptr) {
                buffers->output->poison(0);  // as new: every byte, padding too, zero
            } else {
                buffers->output = buffers->keep(World(input->width(), input->height(), rowbytes));
            }
            // Set for a render alone; other commands pass a null output.
            output = &buffers->output->def();
        }
    }
    // A null entry follows the num_params pointers. Without an instance the list is not passed at
    // all.
    pointers.push_back(nullptr);

    CommandResult result;
    // Kept unchanged as the reference for message() and out_untouched(). The current handles are
    // put in, so a plug-in that leaves them alone hands the same ones back.
    result.before = patterned_out_data(global_data_, in.sequence_data);
    PF_OutData out = result.before;
    try {
        // An error code from the plug-in is recorded, not thrown, and the steps after the call run
        // just the same.
        result.err = send_raw(cmd, &in, &out, instance ? pointers.data() : nullptr, output, nullptr);
    } catch (...) {
        // The context is a local of this call, so the pointer must be put back before the
        // exception leaves, or it would dangle.
        impl_->context = saved_context;
        throw;
    }
    impl_->context = saved_context;
    // Copied after the call, so it also shows what the plug-in wrote into its input record.
    result.in = in;
    result.out = out;
    // Has to precede the switch below, where poisoning would overwrite these pixels and releasing
    // would free them.
    if (output_copy != nullptr && buffers->output != nullptr) *output_copy = *buffers->output;
    // Recycled worlds that fitted nothing are freed here, so they are not held along with this
    // command's buffers.
    buffers->recycled.clear();
    // There is no older set after a first command or a released one. A poisoned set is not passed
    // on and is freed on return.
    if (older != nullptr && !older->poisoned) impl_->recyclable = std::move(older->worlds);

    switch (settings.after) {
        case AfterFrame::keep_until_next: impl_->previous = std::move(buffers); break;
        case AfterFrame::poison:
            buffers->poison();
            impl_->previous = std::move(buffers);
            break;
        // previous was emptied at the start, so the next command finds no older pixels.
        case AfterFrame::release: buffers.reset(); break;
    }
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
    if (old != nullptr && old != r.out.sequence_data) {
        // A handle the host does not know, or one the plug-in has already disposed of, is skipped,
        // so it is not freed here.
        auto it = impl_->handles.find(old);
        if (it != impl_->handles.end() && it->second->live) {
            std::free(it->second->master);
            // The entry stays in the map as not live: lock_count then answers -1 and live_handles
            // no longer counts it.
            it->second->live = false;
        }
    }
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

// ---------------------------------------------------------------- parameters

int32_t Host::resolve(const ParamRef& ref) const {
    if (ref.by == ParamRef::By::index) {
        // The negative test comes first because the cast to size_t would turn -1 into a huge
        // number.
        if (ref.number < 0 || size_t(ref.number) >= params_.size()) {
            throw ParamError("no parameter at index " + std::to_string(ref.number) + " (indices 0 to " +
                             std::to_string(params_.size() - 1) + " are registered)");
        }
        return ref.number;
    }
    std::vector<const RegisteredParam*> found;
    for (const RegisteredParam& p : params_) {
        // The input layer is left out of name matches but not of id matches, where its
        // zero-initialised record answers to 0.
        bool match = ref.by == ParamRef::By::id ? p.id() == ref.number
                                                : (p.index != 0 && p.name() == ref.name);
        if (match) found.push_back(&p);
    }
    if (found.empty()) throw ParamError("no parameter with " + ref.describe() + " is registered");
    // Matches are gathered before deciding, so a shared name is reported instead of silently
    // giving the first. Two parameters called "stdout" could be listed as "id 3 (checkbox), id 4
    // (point)".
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
    // An index outside the list, negative ones included, throws std::out_of_range here, not
    // ParamError.
    const PF_ParamDef& d = params_.at(index).def;
    switch (d.param_type) {
        case PF_Param_SLIDER: return double(d.u.sd.value);
        // Undoes the 16.16 form: a stored 98304 is 1.5.
        case PF_Param_FIX_SLIDER: return d.u.fd.value / 65536.0;
        case PF_Param_ANGLE: return d.u.ad.value / 65536.0;
        case PF_Param_CHECKBOX: return double(d.u.bd.value);
        case PF_Param_POPUP: return double(d.u.pd.value);
        case PF_Param_FLOAT_SLIDER: return d.u.fs_d.value;
        case PF_Param_PATH: return double(d.u.path_d.path_id);
        case PF_Param_COLOR: return d.u.cd.value;
        // A stored 3276800 is 50 percent in 16.16, which on a layer 640 pixels wide gives x = 320.
        case PF_Param_POINT:
            // Registered defaults are percentages of the layer's size.
            return PointValue{d.u.td.x_dephault / 65536.0 / 100.0 * layer_width,
                              d.u.td.y_dephault / 65536.0 / 100.0 * layer_height};
        // Layers and groups have no number of their own and get 0.
        default: return 0.0;
    }
}

int Host::outstanding_path_checkouts() const { return int(impl_->outlines.size()); }

// ---------------------------------------------------------------- handles

int Host::live_handles() const {
    int count = 0;
    // Entries that are no longer live can remain in the map, so its size would count too many.
    for (const auto& [handle, header] : impl_->handles) count += header->live ? 1 : 0;
    return count;
}

int Host::lock_count(PF_Handle handle) const {
    auto it = impl_->handles.find(handle);
    return it == impl_->handles.end() || !it->second->live ? -1 : it->second->lock_count;
}

uint64_t Host::handle_size(PF_Handle handle) const {
    auto it = impl_->handles.find(handle);
    return it == impl_->handles.end() || !it->second->live ? 0 : it->second->size;
}

// ---------------------------------------------------------------- failure switches

void Host::withhold_basic_suite(bool withheld) {
    impl_->basic_withheld = withheld;
    // Two places need the change: commands look at the flag when they build their record, while
    // direct use reads this pointer.
    direct_in_.pica_basicP = withheld ? nullptr : &basic_;
}

void Host::withhold_suite(const std::string& name, bool withheld) {
    if (withheld) {
        impl_->withheld_suites.insert(name);
    } else {
        impl_->withheld_suites.erase(name);
    }
}

void Host::withhold_handle_entry(HandleEntry entry, bool withheld) {
    // A fresh table supplies the original entry when one is given back. The change is made inside
    // utils_, to which the input records point, so it takes effect at once.
    PF_UtilCallbacks all = util_callbacks();
    switch (entry) {
        case HandleEntry::new_handle: utils_.host_new_handle = withheld ? nullptr : all.host_new_handle; break;
        case HandleEntry::lock_handle: utils_.host_lock_handle = withheld ? nullptr : all.host_lock_handle; break;
        case HandleEntry::unlock_handle:
            utils_.host_unlock_handle = withheld ? nullptr : all.host_unlock_handle;
            break;
        case HandleEntry::dispose_handle:
            utils_.host_dispose_handle = withheld ? nullptr : all.host_dispose_handle;
            break;
    }
}

// Keyed by registered id, whereas fail_checkout is keyed by host index. A second call for the same
// key replaces the error code.
void Host::refuse_param(int32_t id, PF_Err err) { impl_->refused_ids[id] = err; }

void Host::fail_checkout(PF_ParamIndex index, PF_Err err) { impl_->failing_checkouts[index] = err; }

void Host::clear_failures() {
    withhold_basic_suite(false);
    impl_->withheld_suites.clear();
    impl_->refused_ids.clear();
    impl_->failing_checkouts.clear();
    // Replaces the whole table in place, so pointers to it stay valid and changes a test made
    // through utils() are undone as well. The console callback is left as it is.
    utils_ = util_callbacks();
}

void Host::offer_console_suite(ConsoleCallback callback) { impl_->console = std::move(callback); }

// ---------------------------------------------------------------- impl

Instance& Host::Impl::instance_now() {
    // A command such as params_setup runs with a context but no instance; callbacks made during it
    // act on the default instance.
    if (context != nullptr && context->instance != nullptr) return *context->instance;
    return host.default_instance();
}

const PF_InData& Host::Impl::settings_now() const {
    return context != nullptr ? *context->in : host.direct_in_;
}

FrameBuffers& Host::Impl::buffers_now() {
    return context != nullptr ? *context->buffers : direct_buffers;
}

World* Host::Impl::render_copy(FrameBuffers& buffers, const World& source) {
    const PF_InData& s = settings_now();
    // Either way the caller gets a copy, so writes by the plug-in do not reach the source. At full
    // size it keeps the source's rowbytes and may use recycled memory; a reduced copy, such as 64
    // x 48 at 1/2 becoming 32 x 24, is a new world.
    return is_identity(s.downsample_x) && is_identity(s.downsample_y)
               ? buffers.keep_copy(source)
               : buffers.keep(source.downsampled(s.downsample_x, s.downsample_y));
}

World* Host::Impl::input_copy(Instance& instance) {
    FrameBuffers& buffers = buffers_now();
    // Later calls on the same buffers return this copy, so the frame size and parameter 0 describe
    // the same pixels.
    if (buffers.input == nullptr) buffers.input = render_copy(buffers, instance.input());
    return buffers.input;
}

World* Host::Impl::layer_copy(const std::shared_ptr<const World>& world) {
    FrameBuffers& buffers = buffers_now();
    // Keyed by the address of the shared world, which is how two parameters with the same world
    // get the same memory. The pointer must not be null, since it is dereferenced below; def_at
    // checks that.
    auto it = buffers.layer_copies.find(world.get());
    if (it != buffers.layer_copies.end()) return it->second;
    World* copy = render_copy(buffers, *world);
    buffers.layer_copies[world.get()] = copy;
    return copy;
}

PF_ParamDef Host::Impl::def_at(Instance& instance, PF_ParamIndex index, double seconds,
                               bool with_layer_pixels) {
    const RegisteredParam& p = host.params_.at(index);
    // Starts from the registered record, so names, ranges and choices carry over and just the
    // changing parts are replaced. The time is a parameter of its own, so a value can be read at a
    // time other than the current one.
    PF_ParamDef def = p.def;
    def.ui_flags = instance.ui_flags(index);
    const PF_InData& s = settings_now();
    if (def.param_type == PF_Param_LAYER) {
        // Remains empty when the parameter has no world or its pixels were not asked for.
        def.u.ld.ld = PF_LayerDef{};
        if (index == 0) {
            // The record is copied but its data pointer still leads into the buffers, so it is
            // valid only as long as they keep that world.
            def.u.ld.ld = input_copy(instance)->def();
        } else if (with_layer_pixels) {
            auto it = instance.stored().find(index);
            if (it != instance.stored().end() && it->second.layer) {
                def.u.ld.ld = layer_copy(it->second.layer)->def();
            }
        }
        return def;
    }
    if (def.param_type == PF_Param_GROUP_START || def.param_type == PF_Param_GROUP_END) return def;

    Value v = instance.value_at(ParamRef::index(index), seconds);
    switch (def.param_type) {
        // The cast drops a fraction instead of rounding, so it relies on value_at giving whole
        // numbers for the whole kinds.
        case PF_Param_SLIDER: def.u.sd.value = int32_t(std::get<double>(v)); break;
        case PF_Param_CHECKBOX: def.u.bd.value = int32_t(std::get<double>(v)); break;
        case PF_Param_POPUP: def.u.pd.value = int32_t(std::get<double>(v)); break;
        case PF_Param_PATH: def.u.path_d.path_id = int32_t(std::get<double>(v)); break;
        case PF_Param_FIX_SLIDER: def.u.fd.value = to_fixed(std::get<double>(v)); break;
        case PF_Param_ANGLE: def.u.ad.value = to_fixed(std::get<double>(v)); break;
        case PF_Param_FLOAT_SLIDER: def.u.fs_d.value = std::get<double>(v); break;
        case PF_Param_COLOR: def.u.cd.value = std::get<PF_Pixel>(v); break;
        // The factors come from the running command, or from in_data() outside one. A point at x =
        // 100 with a factor of 1/2 goes out as 50 pixels, 3276800 in 16.16.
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
