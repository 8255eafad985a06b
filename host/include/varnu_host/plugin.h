// Loads an effect plug-in shared object and finds its entry point.
#ifndef VARNU_HOST_PLUGIN_H
#define VARNU_HOST_PLUGIN_H

#include <string>

#include "pf_interface.h"

namespace varnu::host {

class Plugin {
public:
    // dlopen(RTLD_NOW | RTLD_LOCAL) and dlsym(PF_ENTRY_POINT_NAME). Throws
    // PluginLoadError naming the path and what failed (missing file, not a
    // shared object or unresolved symbols, no entry point).
    explicit Plugin(const std::string& path);
    Plugin(Plugin&& other) noexcept;
    Plugin& operator=(Plugin&& other) noexcept;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    // The library stays mapped for the life of the process: a plug-in that
    // embeds a runtime which is never finalised must not have its code unmapped.
    ~Plugin() = default;

    PF_EntryPointFunc entry() const { return entry_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* library_ = nullptr;
    PF_EntryPointFunc entry_ = nullptr;
};

}  // namespace varnu::host

#endif
