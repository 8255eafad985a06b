// The host's answers for tests about what the plug-in was handed and left.
#include "host_impl.h"

namespace varnu::host {

int Host::outstanding_path_checkouts() const { return int(impl_->outlines.size()); }

const World* Host::last_input_copy() const {
    const FrameBuffers* last = impl_->previous.get();
    return last == nullptr || last->poisoned ? nullptr : last->input;
}

const World* Host::last_layer_copy(const World* original) const {
    const FrameBuffers* last = impl_->previous.get();
    if (last == nullptr || last->poisoned) return nullptr;
    auto it = last->layer_copies.find(original);
    return it == last->layer_copies.end() ? nullptr : it->second;
}

}  // namespace varnu::host
