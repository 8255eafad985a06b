// The stand-in host: speaks the host side of pf_interface.h / pf_suites.h.
//
// A Host can drive a loaded plug-in through its lifecycle, or be used with
// no plug-in at all: in_data() then is a fully wired PF_InData for calling
// framework routines directly, and every callback is counted.
//
// Threads: a Host and its Instances take calls from any thread, one at a
// time (serialise them with a lock of your own, or make them all on one
// thread). A call that runs a command or changes what commands read, made
// while another thread's such call is running, stops the process with a
// message on stderr.
#ifndef VARNU_HOST_HOST_H
#define VARNU_HOST_HOST_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pf_interface.h"
#include "pf_suites.h"
#include "varnu_host/errors.h"
#include "varnu_host/params.h"
#include "varnu_host/plugin.h"
#include "varnu_host/world.h"

namespace varnu::host {

class Host;

// A mask: vertices in full-resolution layer pixels, tangents as absolute
// positions. Served scaled by the downsample factors, like points.
struct Mask {
    std::vector<PF_PathVertex> vertices;
    bool closed = true;
};

// What happens to a command's own copies of the input and layer pixels, and
// to its output buffer, once the command has returned (the output is copied
// out first): kept as they are, or overwritten with 0xDB bytes, until the end
// of the next command and then freed; or freed at once (ASan then reports any
// later access); or handed at once to the next command to fill, for a program
// that only renders: no world is held for stale reads (one would see the next
// command's pixels), so a frame set-up and its render share their copies.
enum class AfterFrame { keep_until_next, poison, release, reuse_at_once };

// Settings of one command for an instance. Every render and frame set-up gets
// these in PF_InData; other instance commands get them too.
struct RenderSettings {
    int32_t current_time = 0;
    int32_t time_step = 1;
    uint32_t time_scale = 30;
    int32_t total_time = 300;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    PF_RationalScale pixel_aspect_ratio{1, 1};
    int32_t quality = PF_Quality_HI;
    int32_t output_row_padding = 0;  // extra bytes after each output row (multiple of 4)
    AfterFrame after = AfterFrame::keep_until_next;

    double seconds() const { return time_scale ? double(current_time) / time_scale : 0.0; }
};

// The answer to one command: the plug-in's result and what it wrote.
struct CommandResult {
    PF_Err err = PF_Err_NONE;
    PF_InData in{};      // what the plug-in was given
    PF_OutData before{}; // out_data as handed in (pattern-filled, see Host::patterned_out_data)
    PF_OutData out{};    // out_data after the call

    uint32_t my_version() const { return out.my_version; }
    int32_t out_flags() const { return out.out_flags; }
    int32_t out_flags2() const { return out.out_flags2; }
    int32_t num_params() const { return out.num_params; }
    // return_msg, or "" when the plug-in left it as handed in.
    std::string message() const;
    // Bit 0x100 of out_flags: the plug-in asks the host to show return_msg.
    bool shows_message() const;
    // True when not one byte of out_data changed.
    bool out_untouched() const;
};

struct RenderResult {
    CommandResult command;
    World output;  // the output world as the plug-in left it (downsampled size)
};

// One PF_UpdateParamUI call.
struct ParamUiUpdate {
    PF_ParamIndex index = 0;
    PF_ParamDef def{};  // full copy of what was sent
    int32_t ui_flags = 0;
};

// The utils handle entries that can be withheld.
enum class HandleEntry { new_handle, lock_handle, unlock_handle, dispose_handle };

// Counters of every callback the plug-in (or a test) made.
struct CallCounters {
    int fill = 0, copy = 0, composite_rect = 0, subpixel_sample = 0;
    int sprintf = 0, strcpy = 0;
    int add_param = 0;           // calls, accepted or refused
    int checkouts = 0;           // successful checkouts
    int checkout_failures = 0;
    int checkins = 0;            // check-ins of a def that was checked out
    int checkin_unknown = 0;     // check-ins of a def never checked out (or twice)
    int update_param_ui = 0;
    int path_checkouts = 0, path_checkins = 0, path_checkin_unknown = 0;
    int convert_effect_to_comp_time = 0;
    int console_text = 0;
    int bad_arguments = 0;       // callbacks answered with an error for bad input
    std::map<std::string, int> suites_acquired;   // by name, successful
    std::map<std::string, int> suites_refused;    // by name: withheld, unknown, wrong version
    std::map<std::string, int> suites_released;   // by name
    int handles_created = 0, handles_disposed = 0;
    int unknown_disposes = 0;  // of handles no host issued; a second dispose aborts
    int lock_calls = 0, unlock_calls = 0, unknown_handle_calls = 0;

    int acquired(const std::string& name) const;
    int released(const std::string& name) const;
};

// One applied effect: parameter values, layers, masks, its sequence data.
class Instance {
public:
    Instance(Host& host, int number);

    int number() const { return number_; }

    // The layer the effect is applied to, at full resolution. A shared world
    // is read at every command, so that a caller may refill it between
    // commands instead of handing over a new one per frame.
    void set_input(World input);
    void set_input(std::shared_ptr<const World> input);
    // A world lent to the commands until the next set or lend: at full
    // resolution they hand the plug-in this memory itself, not a copy (it may
    // write there), and keep no hold on it after. A caller that decodes each
    // frame into a world of its own saves the copy; it must not refill the
    // world while a command runs, nor lend it again once written.
    void lend_input(std::shared_ptr<World> input);
    const World& input() const { return *input_; }
    bool input_lent() const { return input_lent_; }

    // Constant value / keyframes of a parameter. Throws ParamError for an
    // unknown or ambiguous parameter, a layer, group or the input, a value of
    // the wrong kind, a number that must be whole and is not, or a value
    // outside the registered valid range (sliders) or choices (popups).
    void set(const ParamRef& param, Value value);
    void set_keyframes(const ParamRef& param, std::vector<Keyframe> keys);
    // Back to the registered default.
    void reset(const ParamRef& param);
    // The value at a host time, in the user's units (points in full-res pixels).
    Value value_at(const ParamRef& param, double seconds) const;

    // Layer parameters: a world, or none (checkout then gives zero width and
    // rowbytes). Parameters given the same shared world get the same pixel
    // memory within one command.
    void set_layer(const ParamRef& param, std::shared_ptr<const World> world);
    void set_layer(const ParamRef& param, World world);
    // Lent as lend_input() lends.
    void lend_layer(const ParamRef& param, std::shared_ptr<World> world);

    // Masks by path id (a path parameter's value is its path id, 0 none).
    void set_mask(int32_t path_id, Mask mask);
    void remove_mask(int32_t path_id);
    void set_path(const ParamRef& param, int32_t path_id) { set(param, double(path_id)); }

    // The file this instance's script is in, handed to the plug-in through
    // the Varnu Script Suite, which is offered while it is set: the plug-in
    // then runs it instead of the script its folder and file parameters name.
    // An empty path withdraws it.
    void set_script_file(std::string path) { script_file_ = std::move(path); }
    const std::string& script_file() const { return script_file_; }

    // Where this instance's next commands lie in the timeline, handed to the
    // plug-in through the Varnu Timeline Suite, which is offered while it is
    // set (pf_suites.h says what each field means). nullopt withdraws it.
    void set_timeline(std::optional<VarnuTimeline> timeline) { timeline_ = timeline; }
    const std::optional<VarnuTimeline>& timeline() const { return timeline_; }

    // The layer's start in composition time, for AEGP_ConvertEffectToCompTime.
    void set_layer_start(PF_Time start) { layer_start_ = start; }
    PF_Time layer_start() const { return layer_start_; }

    // The ui_flags the host shows for a parameter; PF_UpdateParamUI replaces them.
    void set_ui_flags(const ParamRef& param, int32_t flags);
    int32_t ui_flags(PF_ParamIndex index) const;
    void set_ui_flags_at(PF_ParamIndex index, int32_t flags) { ui_flags_[index] = flags; }

    PF_Handle sequence_data() const { return sequence_data_; }
    void set_sequence_data(PF_Handle handle) { sequence_data_ = handle; }
    // Host handles created during this instance's commands and still live.
    int live_handles() const;

    // --- used by the host ---
    struct Stored {
        std::vector<Keyframe> keys;  // empty: the registered default
        std::shared_ptr<const World> layer;
        bool lent = false;  // by lend_layer
    };
    const std::map<int32_t, Stored>& stored() const { return stored_; }  // by host index
    const Mask* mask(int32_t path_id) const;

private:
    Host& host_;
    int number_;
    void store_input(std::shared_ptr<const World> input, bool lent);
    void store_layer(const ParamRef& param, std::shared_ptr<const World> world, bool lent);

    std::shared_ptr<const World> input_;
    bool input_lent_ = false;
    std::map<int32_t, Stored> stored_;
    std::map<int32_t, Mask> masks_;
    std::map<int32_t, int32_t> ui_flags_;
    PF_Time layer_start_{0, 1};
    std::string script_file_;
    std::optional<VarnuTimeline> timeline_;
    PF_Handle sequence_data_ = nullptr;
};

class Host {
public:
    Host();                                   // no plug-in: direct use of in_data()
    explicit Host(const std::string& plugin_path);  // throws PluginLoadError
    explicit Host(Plugin plugin);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host();  // frees every handle and buffer the host still holds

    bool has_plugin() const { return plugin_.has_value(); }

    // ---- Lifecycle, in the order a host drives it. ----
    CommandResult global_setup();
    CommandResult params_setup();     // resets the list to the input layer, then records add_param
    Instance& add_instance();         // a new instance (input 64 x 48 opaque grey until set)
    // Sets the instance down when it still has sequence data, then forgets
    // it: references to it dangle after. Throws HostError for an instance of
    // another host, or one whose command is running.
    void remove_instance(Instance& instance);
    CommandResult sequence_setup(Instance& instance);
    CommandResult sequence_resetup(Instance& instance);
    CommandResult sequence_setdown(Instance& instance);
    CommandResult frame_setup(Instance& instance, const RenderSettings& settings = {});
    RenderResult render(Instance& instance, const RenderSettings& settings = {});
    // The same, with the output copied into `output`, whose pixel memory is
    // reused when it already has the output's geometry (a renderer that
    // keeps its worlds touches no new memory per frame).
    CommandResult render(Instance& instance, const RenderSettings& settings, World& output);
    // The same with no copy: the plug-in renders into `output`'s own memory
    // (new memory when it lacks the output's geometry), and the world is
    // handed back whole. The host keeps nothing of it, neither as the last
    // command's pixels nor for reuse, so it never writes there again; a
    // caller may give the world to another thread at once. On a throw
    // `output` is left empty.
    CommandResult render_into(Instance& instance, const RenderSettings& settings, World& output);
    CommandResult update_params_ui(Instance& instance, const RenderSettings& settings = {});
    CommandResult query_dynamic_flags(Instance& instance, const RenderSettings& settings = {});
    CommandResult about();
    CommandResult global_setdown();

    // Any command number, with the host's own records for the instance (or
    // none): params are filled, out_data is pattern-filled.
    CommandResult send(int32_t cmd, Instance* instance = nullptr,
                       const RenderSettings& settings = {});
    // Exactly these records; the host only marks itself current around the call.
    PF_Err send_raw(int32_t cmd, PF_InData* in, PF_OutData* out, PF_ParamList params,
                    PF_LayerDef* output, void* extra = nullptr);

    // out_data with every byte 0x5A (bit 0x100 of out_flags is clear in it),
    // except global_data and sequence_data, which hold the given handles.
    static PF_OutData patterned_out_data(PF_Handle global_data = nullptr,
                                         PF_Handle sequence_data = nullptr);

    // ---- Direct use (no command running). ----
    // A fully wired PF_InData: callbacks, utils, ansi, basic suite, effect_ref
    // = this host, global data once set up. Tests may change its fields.
    // Callbacks made outside a command act on default_instance() with these settings.
    PF_InData& in_data() { return direct_in_; }
    PF_OutData& out_data() { return direct_out_; }  // starts as patterned_out_data()
    PF_UtilCallbacks* utils() { return &utils_; }
    Instance& default_instance();
    PF_Handle global_data() const { return global_data_; }

    // ---- What the plug-in registered. ----
    const std::vector<RegisteredParam>& params() const { return params_; }
    const std::vector<AddParamCall>& add_param_calls() const { return add_param_calls_; }
    // Host index of a parameter; throws ParamError (unknown, ambiguous with
    // candidates and ids).
    int32_t resolve(const ParamRef& param) const;
    const RegisteredParam& param(const ParamRef& ref) const { return params_.at(resolve(ref)); }
    // The registered default in the user's units (points: percent of the
    // given layer size turned into pixels).
    Value default_value(int32_t host_index, int32_t layer_width, int32_t layer_height) const;

    // ---- The optional console suite (off by default). ----
    using ConsoleCallback = std::function<void(const std::string& out, const std::string& err)>;
    void offer_console_suite(ConsoleCallback callback);  // an empty callback withdraws it
    // Version 2 of the suite also says how each frame's script fared
    // (kVarnuScriptRan, ...); this hears it while the suite is offered.
    using ScriptOutcomeCallback = std::function<void(int32_t outcome)>;
    void on_script_outcome(ScriptOutcomeCallback callback);
    // Version 3 also says how many bytes at the start of the stdout half are
    // the plug-in's banner; this hears it, just before the text itself.
    using ConsoleBannerCallback = std::function<void(size_t banner_length)>;
    void on_console_banner(ConsoleBannerCallback callback);

    // ==== Test support: records of calls, the last command's pixels, handle
    // ==== bookkeeping and failure switches. For tests and diagnostics; a
    // ==== program that only renders needs none of it.

    // ---- Records of calls. ----
    const CallCounters& counters() const { return counters_; }
    void reset_counters() { counters_ = {}; }
    const std::vector<ParamUiUpdate>& ui_updates() const { return ui_updates_; }
    void clear_ui_updates() { ui_updates_.clear(); }
    // Checked-out defs not yet checked in (params and paths).
    int outstanding_checkouts() const { return int(checked_out_.size()); }
    int outstanding_path_checkouts() const;

    // ---- The last instance command's pixels, as the plug-in left them. ----
    // Its copy of the input, and its copy of a layer world set with
    // Instance::set_layer (by that world's address); null when it made none,
    // or when its pixels are gone or poisoned (AfterFrame::release, poison).
    const World* last_input_copy() const;
    const World* last_layer_copy(const World* original) const;

    // ---- Host memory handles. ----
    int live_handles() const;
    int lock_count(PF_Handle handle) const;   // -1 for a handle the host does not know
    uint64_t handle_size(PF_Handle handle) const;  // 0 when unknown
    static constexpr uint8_t kNewHandleFill = 0xA5;

    // ---- Failure switches. ----
    void withhold_basic_suite(bool withheld = true);           // pica_basicP null
    void withhold_suite(const std::string& name, bool withheld = true);
    void withhold_handle_entry(HandleEntry entry, bool withheld = true);
    void refuse_param(int32_t id, PF_Err err = PF_Err_INTERNAL_STRUCT_DAMAGED);
    void fail_checkout(PF_ParamIndex index, PF_Err err = PF_Err_INVALID_INDEX);
    void clear_failures();

private:
    struct Impl;  // the callbacks' side of the host (host/src/host_impl.h)
    friend class Instance;
    friend struct Impl;
    friend struct InteractCallbacks;
    friend struct UtilityCallbacks;
    friend struct SuiteCallbacks;
    friend class ExclusiveUse;
    // The output is copied into `output`, or with `lent` rendered in its memory.
    CommandResult run_command(int32_t cmd, Instance* instance, const RenderSettings& settings,
                              World* output, bool lent = false);
    Impl& impl() { return *impl_; }

    std::unique_ptr<Impl> impl_;
    std::optional<Plugin> plugin_;
    PF_InData direct_in_{};
    PF_OutData direct_out_{};
    PF_UtilCallbacks utils_{};
    SPBasicSuite basic_{};
    PF_Handle global_data_ = nullptr;
    std::vector<RegisteredParam> params_;
    std::vector<AddParamCall> add_param_calls_;
    std::vector<std::unique_ptr<Instance>> instances_;
    int next_instance_number_ = 0;
    CallCounters counters_;
    std::vector<ParamUiUpdate> ui_updates_;
    std::set<const PF_ParamDef*> checked_out_;
};

}  // namespace varnu::host

#endif
