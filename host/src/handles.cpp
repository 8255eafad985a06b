// What the host knows of the memory handles it issued.
#include <cstdlib>

#include "host_impl.h"

namespace varnu::host {

int Host::live_handles() const {
    int count = 0;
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

void Host::Impl::free_handle(PF_Handle handle) {
    auto it = handles.find(handle);
    if (it != handles.end() && it->second->live) {
        std::free(it->second->master);
        it->second->live = false;
    }
}

}  // namespace varnu::host
