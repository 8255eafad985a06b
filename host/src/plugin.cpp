/*
 * Opens a plug-in's shared object and finds its entry point. The constructor goes from file check
 * to dlopen to dlsym and throws PluginLoadError at the first step that fails, so a constructed
 * Plugin has both a library and an entry.
 */
#include "varnu_host/plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "varnu_host/errors.h"

namespace varnu::host {

Plugin::Plugin(const std::string& path) : path_(path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        throw PluginLoadError("cannot load plug-in " + path + ": no such file");
    }
    if (!S_ISREG(info.st_mode)) {
        throw PluginLoadError("cannot load plug-in " + path + ": not a regular file");
    }
    // Clears any older error so that a later dlerror() reports this load.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here, not at first call; RTLD_LOCAL keeps the
    // plug-in's symbols from resolving those of libraries loaded later.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        // Read once into a variable, because dlerror() clears the message it returns.
        const char* why = dlerror();
        throw PluginLoadError("cannot load plug-in " + path +
                              ": not a loadable shared object (" + (why ? why : "unknown") + ")");
    }
    dlerror();
    void* symbol = dlsym(library_, PF_ENTRY_POINT_NAME);
    if (symbol == nullptr) {
        // The destructor does not run when a constructor throws, so the library is closed by hand.
        dlclose(library_);
        library_ = nullptr;
        throw PluginLoadError("cannot load plug-in " + path + ": it exports no " +
                              PF_ENTRY_POINT_NAME);
    }
    entry_ = reinterpret_cast<PF_EntryPointFunc>(symbol);
}

Plugin::Plugin(Plugin&& other) noexcept
    : path_(std::move(other.path_)), library_(other.library_), entry_(other.entry_) {
    other.library_ = nullptr;
    other.entry_ = nullptr;
}

Plugin& Plugin::operator=(Plugin&& other) noexcept {
    path_ = std::move(other.path_);
    library_ = other.library_;
    entry_ = other.entry_;
    other.library_ = nullptr;
    other.entry_ = nullptr;
    return *this;
}

}  // namespace varnu::host
