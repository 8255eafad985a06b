#include "default_plugin.h"

#include <filesystem>
#include <system_error>

// Set by the build: the build tree's renderer folder and plug-in, and the
// installed plug-in relative to the installed renderer's folder.
#ifndef VARNU_RENDER_BUILD_DIR
#define VARNU_RENDER_BUILD_DIR ""
#endif
#ifndef VARNU_RENDER_BUILD_PLUGIN
#define VARNU_RENDER_BUILD_PLUGIN ""
#endif
#ifndef VARNU_RENDER_INSTALLED_PLUGIN
#define VARNU_RENDER_INSTALLED_PLUGIN ""
#endif

namespace fs = std::filesystem;

namespace varnu::render {

std::string default_plugin() {
    if (std::string(VARNU_RENDER_BUILD_PLUGIN).empty()) return "";
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return VARNU_RENDER_BUILD_PLUGIN;
    fs::path folder = program.parent_path();
    if (fs::equivalent(folder, VARNU_RENDER_BUILD_DIR, error)) return VARNU_RENDER_BUILD_PLUGIN;
    return (folder / VARNU_RENDER_INSTALLED_PLUGIN).lexically_normal().string();
}

}  // namespace varnu::render
