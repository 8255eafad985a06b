// Internals shared by the host's source files: the per-command context,
// handle records, failure switches and the process-wide registry through
// which callbacks without an effect_ref find their host.
#ifndef VARNU_HOST_SRC_HOST_IMPL_H
#define VARNU_HOST_SRC_HOST_IMPL_H

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame_buffers.h"
#include "varnu_host/host.h"

// The host's mask as handed to the plug-in: already scaled to the command's
// downsampled layer pixels. Lives from checkout to check-in.
struct PF_PathOutline {
    int32_t path_id = 0;
    std::vector<PF_PathVertex> vertices;
    bool closed = true;
};

namespace varnu::host {

// A host handle. The master pointer is the first member, so the PF_Handle is
// the header's address. Headers outlive disposal (only the block is freed)
// so that a second dispose is recognised by lookup, never by reading freed
// memory.
struct HandleHeader {
    void* master = nullptr;
    uint64_t size = 0;
    int lock_count = 0;
    int instance = -1;  // instance whose command created it; -1 none
    bool live = true;
};

struct CommandContext {
    Instance* instance = nullptr;
    const PF_InData* in = nullptr;
    FrameBuffers* buffers = nullptr;
};

struct Host::Impl {
    explicit Impl(Host& owner) : host(owner) {}

    Host& host;
    std::map<PF_Handle, std::unique_ptr<HandleHeader>> handles;
    // The thread whose call is running (none between calls), and how deep.
    std::atomic<std::thread::id> user{};
    int use_depth = 0;

    bool basic_withheld = false;
    std::set<std::string> withheld_suites;
    std::map<int32_t, PF_Err> refused_ids;
    std::map<PF_ParamIndex, PF_Err> failing_checkouts;
    ConsoleCallback console;
    ScriptOutcomeCallback script_outcome;
    ConsoleBannerCallback console_banner;

    CommandContext* context = nullptr;
    FrameBuffers direct_buffers;                 // checkouts outside any command
    std::unique_ptr<FrameBuffers> previous;      // the last command's, kept through the next one
    std::vector<std::unique_ptr<World>> recyclable;  // the one before's, free for reuse
    std::set<const World*> resting;  // of those, the ones the last command left unused
    std::map<PF_PathOutline*, std::unique_ptr<PF_PathOutline>> outlines;
    std::deque<std::string> texts;               // stable copies of labels and choices

    // Frees a live handle's block; the header stays to recognise it later.
    void free_handle(PF_Handle handle);

    Instance& instance_now();
    const PF_InData& settings_now() const;
    FrameBuffers& buffers_now();

    // The full definition of host index `index` at a time, as handed out.
    PF_ParamDef def_at(Instance& instance, PF_ParamIndex index, double seconds,
                       bool with_layer_pixels);
    World* layer_copy(const Instance::Stored& stored);
    World* input_copy(Instance& instance);
    // The render's own copy of source, at the render's downsample; a lent
    // world at full resolution is its own copy.
    World* render_copy(FrameBuffers& buffers, const World& source, bool lent);
};

// The callback tables every PF_InData of a host points at.
PF_InteractCallbacks interact_callbacks();
PF_UtilCallbacks util_callbacks();
SPBasicSuite basic_suite();

// ---- Process-wide registry ----
void register_host(Host* host);
void unregister_host(Host* host);
// The live host an effect_ref names, or null.
Host* host_from_ref(PF_ProgPtr effect_ref);
// For callbacks without an effect_ref: the host whose command runs on this
// thread, else the most recently created live host.
Host* calling_host();
void register_handle(PF_Handle handle, Host* host);
void unregister_handles_of(Host* host);
Host* host_of_handle(PF_Handle handle);

// Held by every call that runs a command or changes what commands read.
// Calls may come from any thread, one at a time (a caller serialising them
// with its own lock, or a single render thread); a call that starts while
// another thread's call runs stops the process with a message, since no
// lock here could make the references the host hands out safe. Calls on the
// same thread nest (a callback of the running command may call in).
class ExclusiveUse {
public:
    explicit ExclusiveUse(Host::Impl& impl);
    ~ExclusiveUse();
    ExclusiveUse(const ExclusiveUse&) = delete;
    ExclusiveUse& operator=(const ExclusiveUse&) = delete;

private:
    Host::Impl& impl_;
};

// Marks a host current on this thread for the length of a command.
class CurrentHostScope {
public:
    explicit CurrentHostScope(Host* host);
    ~CurrentHostScope();
    CurrentHostScope(const CurrentHostScope&) = delete;
    CurrentHostScope& operator=(const CurrentHostScope&) = delete;

private:
    Host* saved_;
};

}  // namespace varnu::host

#endif
