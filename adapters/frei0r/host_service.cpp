#include "host_service.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <filesystem>

namespace varnu::adapter {

namespace {

std::mutex& service_mutex() {
    static auto* mutex = new std::mutex;  // never destroyed: hosts call during exit
    return *mutex;
}

// The file this code was loaded from: the module, or a program linking it.
std::filesystem::path own_file() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&say), &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

// Keeps the file this code lives in mapped however often the host unloads
// it: the plug-in's Python runtime is never finalised and keeps pointers
// into the host's callbacks.
void pin_own_file() {
    std::filesystem::path file = own_file();
    if (file.empty()) return;
    if (dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr) {
        dlerror();  // a program, not a shared object: nothing to pin
    }
}

}  // namespace

void say(const std::string& line) {
    std::string text = "varnupy: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::unique_lock<std::mutex> HostService::lock() { return std::unique_lock(service_mutex()); }

HostService& HostService::get() {
    static auto* service = new HostService;  // never destroyed, like the host it holds
    return *service;
}

std::string HostService::plugin_path() {
    std::filesystem::path installed = own_file().parent_path() / VARNU_FREI0R_PLUGIN_INSTALLED;
    std::error_code error;
    if (!own_file().empty() && std::filesystem::is_regular_file(installed, error))
        return installed.lexically_normal().string();
    return VARNU_FREI0R_PLUGIN_BUILT;
}

host::Host* HostService::host() { return host(""); }

host::Host* HostService::host(const std::string& frame_time_limit) {
    if (started_) return host_;
    started_ = true;
    constexpr const char* kLimitVariable = "VARNU_FRAME_TIME_LIMIT";
    const char* before = std::getenv(kLimitVariable);
    std::optional<std::string> kept;
    if (before != nullptr) kept = before;
    frame_time_limit_ = frame_time_limit.empty() ? kept.value_or("") : frame_time_limit;
    if (!frame_time_limit.empty()) setenv(kLimitVariable, frame_time_limit.c_str(), 1);
    struct Restore {
        const char* name;
        const std::optional<std::string>& value;
        bool changed;
        ~Restore() {
            if (!changed) return;
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    } restore{kLimitVariable, kept, !frame_time_limit.empty()};
    pin_own_file();
    std::string path = plugin_path();
    try {
        auto* made = new host::Host(path);
        host::CommandResult setup = made->global_setup();
        if (setup.err == PF_Err_NONE) setup = made->params_setup();
        if (setup.err != PF_Err_NONE) {
            say("the plug-in " + path + " refused to set up (error " + std::to_string(setup.err) +
                (setup.message().empty() ? "" : ": " + setup.message()) +
                "); every frame passes through unchanged");
            return nullptr;  // the host stays: the plug-in may hold its handles
        }
        made->offer_console_suite([this](const std::string&, const std::string& err) {
            if (console_errors_ != nullptr) *console_errors_ = err;
        });
        host_ = made;
    } catch (const std::exception& e) {
        say(std::string(e.what()) + "; every frame passes through unchanged");
    }
    return host_;
}

host::Instance& HostService::add_instance() {
    host::Instance& instance = host_->add_instance();
    host::CommandResult setup = host_->sequence_setup(instance);
    if (setup.err != PF_Err_NONE) {
        end_instance(instance);
        throw host::HostError("the plug-in refused a new instance (error " +
                              std::to_string(setup.err) + ")");
    }
    return instance;
}

void HostService::end_instance(host::Instance& instance) { host_->remove_instance(instance); }

host::CommandResult HostService::render(host::Instance& instance, const host::RenderSettings& settings,
                                        host::World& output, std::string& script_errors) {
    script_errors.clear();
    console_errors_ = &script_errors;
    struct Reset {
        std::string*& target;
        ~Reset() { target = nullptr; }
    } reset{console_errors_};
    host::CommandResult setup = host_->frame_setup(instance, settings);
    host::CommandResult result = host_->render_into(instance, settings, output);
    if (setup.err != PF_Err_NONE && result.err == PF_Err_NONE) result = setup;
    return result;
}

}  // namespace varnu::adapter
