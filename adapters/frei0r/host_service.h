// One stand-in host for the whole process, made on the first frame and never
// destroyed. Hosts that load frame-based modules construct instances only to
// read their parameters, ask for the module's description without setting it
// up, set the module down while instances live and unload it after a probe:
// none of that may start Python or end the host under a live interpreter.
//
// Every call into the host and the plug-in happens under lock(): hosts call
// from several threads at once (parallel rendering, streaming threads).
#pragma once

#include <mutex>
#include <string>

#include "varnu_host/host.h"

namespace varnu::adapter {

class HostService {
public:
    // The one lock around every call into the host and the plug-in.
    static std::unique_lock<std::mutex> lock();
    // The process's service (under lock()); the host is not made yet.
    static HostService& get();

    // The host with the plug-in loaded and set up, made on the first call;
    // null when the plug-in cannot be loaded or set up (said once on stderr).
    // Making it pins this module in memory: the plug-in's interpreters call
    // back into the host's code for as long as the process lives.
    host::Host* host();
    // The same; a `frame_time_limit` that is not empty is the process's
    // limit when this call makes the host (the plug-in reads it once, at its
    // global set-up). The environment is left as it was.
    host::Host* host(const std::string& frame_time_limit);
    // The limit the plug-in took: the text given, else VARNU_FRAME_TIME_LIMIT
    // as it was, else "" (the built-in). Meaningful once the host is made.
    const std::string& frame_time_limit() const { return frame_time_limit_; }

    // A new instance of the effect, set up. Throws host::HostError.
    host::Instance& add_instance();
    // Sets the instance down and lets the host forget it.
    void end_instance(host::Instance& instance);
    // Frame set-up and render of one frame into `output`, whose memory is
    // reused when it has the frame's size; `script_errors` receives the
    // console's stderr half of that frame.
    host::CommandResult render(host::Instance& instance, const host::RenderSettings& settings,
                               host::World& output, std::string& script_errors);

    // Where the plug-in is looked for: beside this module at the installed
    // layout's place, then the build tree's.
    static std::string plugin_path();

private:
    HostService() = default;
    bool started_ = false;
    host::Host* host_ = nullptr;  // never deleted
    std::string* console_errors_ = nullptr;
    std::string frame_time_limit_;
};

// One line on stderr, prefixed with the module's name.
void say(const std::string& line);

}  // namespace varnu::adapter
