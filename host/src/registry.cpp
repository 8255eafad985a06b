// The process-wide registry through which callbacks without an effect_ref
// find their host, and the host current on each thread.
#include <algorithm>
#include <mutex>

#include "host_impl.h"

namespace varnu::host {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<Host*> hosts;  // in order of creation
    std::map<PF_Handle, Host*> handles;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: callbacks may come during exit
    return *r;
}

thread_local Host* current_host = nullptr;

}  // namespace

void register_host(Host* host) {
    std::lock_guard lock(registry().mutex);
    registry().hosts.push_back(host);
}

void unregister_host(Host* host) {
    std::lock_guard lock(registry().mutex);
    auto& hosts = registry().hosts;
    // remove keeps the order of the rest, so back() is still the newest host.
    hosts.erase(std::remove(hosts.begin(), hosts.end(), host), hosts.end());
}

// Compares addresses without dereferencing effect_ref, so an arbitrary pointer simply yields null.
Host* host_from_ref(PF_ProgPtr effect_ref) {
    std::lock_guard lock(registry().mutex);
    for (Host* h : registry().hosts) {
        if (h == effect_ref) return h;
    }
    return nullptr;
}

Host* calling_host() {
    if (current_host != nullptr) return current_host;
    std::lock_guard lock(registry().mutex);
    return registry().hosts.empty() ? nullptr : registry().hosts.back();
}

void register_handle(PF_Handle handle, Host* host) {
    std::lock_guard lock(registry().mutex);
    registry().handles[handle] = host;
}

void unregister_handles_of(Host* host) {
    std::lock_guard lock(registry().mutex);
    std::erase_if(registry().handles, [host](const auto& entry) { return entry.second == host; });
}

Host* host_of_handle(PF_Handle handle) {
    std::lock_guard lock(registry().mutex);
    auto it = registry().handles.find(handle);
    return it == registry().handles.end() ? nullptr : it->second;
}

// Saving the previous host lets scopes nest: the inner one's end restores the outer host.
CurrentHostScope::CurrentHostScope(Host* host) : saved_(current_host) { current_host = host; }
CurrentHostScope::~CurrentHostScope() { current_host = saved_; }

}  // namespace varnu::host
