// Host memory handles: the host's utils entries when it offers them, else
// the platform's handles. New blocks are zeroed here; no host promises that.
#include <limits.h>

#include "platform_handles.h"
#include "varnu_ae_effect_framework.h"
#include "varnu_utils.h"

// Chooses the allocator afresh on each call: the entry in the host's utils table when it is
// present, else the matching platform Memory Manager call. A handle must meet the same utils
// entries at disposal as at creation, since a block belongs to the allocator that made it.
static PF_UtilCallbacks* utilsOf(PF_InData* in_data) { return in_data ? in_data->utils : nullptr; }

PF_Handle nr_ae_new_handle(PF_InData* in_data, uint64_t size) {
    if (size > (uint64_t)INT_MAX) return nullptr;  // clearMem counts in int
    PF_UtilCallbacks* utils = utilsOf(in_data);
    PF_Handle handle = (utils && utils->host_new_handle) ? utils->host_new_handle(size)
                                                         : NewHandle(size);
    if (!handle) return nullptr;
    // A handle with no block behind it counts as a failed allocation; it is given back first, so
    // callers need to test only the returned handle before dereferencing it.
    if (!*handle) {
        nr_ae_dispose_handle(in_data, handle);
        return nullptr;
    }
    clearMem(*handle, (int)size);
    return handle;
}

void nr_ae_lock_handle(PF_InData* in_data, PF_Handle handle) {
    PF_UtilCallbacks* utils = utilsOf(in_data);
    if (utils && utils->host_lock_handle)
        utils->host_lock_handle(handle);
    else
        HLock(handle);
}

void nr_ae_unlock_handle(PF_InData* in_data, PF_Handle handle) {
    PF_UtilCallbacks* utils = utilsOf(in_data);
    if (utils && utils->host_unlock_handle)
        utils->host_unlock_handle(handle);
    else
        HUnlock(handle);
}

void nr_ae_dispose_handle(PF_InData* in_data, PF_Handle handle) {
    // Lets callers pass a field that was never filled, such as python_handle.
    if (!handle) return;
    PF_UtilCallbacks* utils = utilsOf(in_data);
    if (utils && utils->host_dispose_handle)
        utils->host_dispose_handle(handle);
    else
        DisposeHandle(handle);
}

void* nr_ae_effect_block(PF_InData* in_data, varnu_ae_filter_context* context, uint64_t size) {
    if (!context) return nullptr;
    if (!context->effect_handle) {
        PF_Handle handle = nr_ae_new_handle(in_data, size);
        if (!handle) return nullptr;
        if (!nr_ae_note_block_owner(in_data, context, handle)) {
            nr_ae_dispose_handle(in_data, handle);
            return nullptr;
        }
        context->effect_handle = handle;
        // The render pass locked the blocks that existed before its hook ran
        // and unlocks this one with them.
        nr_ae_lock_handle(in_data, handle);
    }
    return *context->effect_handle;
}
